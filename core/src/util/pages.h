// Hints to the system about large buffers, page by page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace quillet::util {

inline constexpr std::uintptr_t kPageBytes = 4096;
inline constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// Gives `advice` for the whole `page`-aligned pages inside [data, data + bytes).
inline void advise_whole_pages(const void* data, std::size_t bytes, std::uintptr_t page,
                               int advice) {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
    const std::uintptr_t end = (at + bytes) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
    }
}

// Asks for huge pages under the 2 MiB-aligned part of [data, data + bytes),
// a buffer about to be written from start to end: faulting a large one in
// 4 KiB pages costs more than filling it.
inline void prefer_huge_pages(const void* data, std::size_t bytes) {
    advise_whole_pages(data, bytes, kHugePageBytes, MADV_HUGEPAGE);
}

// Drops the whole pages inside [data, data + bytes) from memory (a huge page
// among them is split); they read as zeros after. Only for memory the
// caller owns whole and holds nothing in.
inline void release_pages(const void* data, std::size_t bytes) {
    advise_whole_pages(data, bytes, kPageBytes, MADV_DONTNEED);
}

// Gives back the unused end [data + used, data + bytes) of a buffer asked to
// be in huge pages, for good: a huge page left partly used would otherwise
// be gathered whole again by the system (khugepaged fills a huge page's
// missing small pages with zeros) seconds later, and its given-back end be
// resident once more. The huge page the used part ends in goes to small
// pages; the whole ones before it stay huge.
inline void release_unused_end(const void* data, std::size_t used, std::size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t used_end = at + used;
    if (used_end % kHugePageBytes != 0) {
        const std::uintptr_t from =
            std::max(used_end & ~(kHugePageBytes - 1), at & ~(kPageBytes - 1));
        const std::uintptr_t to = std::min((used_end + kHugePageBytes - 1) & ~(kHugePageBytes - 1),
                                           (at + bytes + kPageBytes - 1) & ~(kPageBytes - 1));
        if (to > from) {
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
        }
    }
    release_pages(static_cast<const char*>(data) + used, bytes - used);
}

// The length of whole huge pages that holds `bytes`.
inline std::size_t huge_pages_length(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// Anonymous memory for at least `bytes` (a few huge pages or more) that the
// system may back with huge pages from its first byte to its last: it starts
// on a huge page boundary and spans whole huge pages. A mapping placed
// anywhere else keeps the parts at its ends in 4 KiB pages, and faulting
// those in costs far more than filling them. Null when the system has no
// room. Give it back with unmap_huge_pages and the same `bytes`.
inline void* map_huge_pages(std::size_t bytes) {
    const std::size_t length = huge_pages_length(bytes);
    // One huge page more than needed, so that an aligned start lies within;
    // what lies before and after it is unmapped again.
    void* p = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (at + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (begin > at) {
        ::munmap(p, begin - at);
    }
    const std::uintptr_t end = at + length + kHugePageBytes;
    if (end > begin + length) {
        ::munmap(reinterpret_cast<void*>(begin + length), end - (begin + length));
    }
    ::madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(begin);
}

inline void unmap_huge_pages(void* data, std::size_t bytes) {
    ::munmap(data, huge_pages_length(bytes));
}

} // namespace quillet::util
