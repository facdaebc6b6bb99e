#include "support/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ where the library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quillet::app {

void useFixedMemoryThresholds() {
#ifdef __GLIBC__
    // Setting either one turns glibc's moving thresholds off.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace quillet::app
