// Hints to the system about large buffers, page by page.
#pragma once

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

} // namespace quillet::util
