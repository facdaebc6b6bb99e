#include "support/FreedMemory.h"

#include <QTest>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace quillet::app;

class FreedMemoryTest : public QObject {
    Q_OBJECT
private slots:
    // A block of a long note's size, freed, goes back to the system instead
    // of staying in the heap. With glibc's moving threshold, freeing the
    // first large block lets the next ones come from the heap, where they
    // stay once freed.
    void aFreedLargeBlockLeavesTheHeap() {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("needs glibc's own allocator");
#else
        useFixedMemoryThresholds();
        constexpr std::size_t mib = 1024 * 1024;
        const std::size_t heldBefore = mallinfo2().fordblks;
        for (const std::size_t size : {24 * mib, 16 * mib, 6 * mib}) {
            // Through a volatile pointer, so the compiler keeps the block.
            char* volatile block = static_cast<char*>(std::malloc(size));
            QVERIFY(block != nullptr);
            std::memset(block, 1, size);
            std::free(block);
        }
        const std::size_t held = mallinfo2().fordblks;
        QVERIFY2(held < heldBefore + 4 * mib,
                 qPrintable(QStringLiteral("%1 more bytes stay free in the heap")
                                .arg(qint64(held) - qint64(heldBefore))));
#endif
    }
};

QTEST_MAIN(FreedMemoryTest)
#include "freed_memory_test.moc"
