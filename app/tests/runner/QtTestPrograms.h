// The Qt Test programs of one feature folder are linked into one executable
// (building one program per file cost more than the tests themselves). This
// header, included before any test file, turns QTEST_MAIN and
// QTEST_GUILESS_MAIN into a registration under the file's name; main.cpp
// runs the test its first argument names.
#pragma once

#include <QTest>

namespace quillet::app::testing {

using TestMain = int (*)(int argc, char* argv[]);

// Registers `run` under the name of `file` (a path ending in <name>_test.cpp);
// returns true, to initialise a static with.
bool registerTestProgram(const char* file, TestMain run);

} // namespace quillet::app::testing

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                        \
    static int quillet_run_##TestObject(int argc, char* argv[]) {                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] static const bool quillet_registered_##TestObject =                           \
        ::quillet::app::testing::registerTestProgram(__FILE__, &quillet_run_##TestObject);
