// When the memory a long note's copies used goes back to the system.
//
// glibc raises its mmap threshold (up to 32 MiB) each time a mapped block is
// freed, and its heap trim threshold with it. Once a long note is in, every
// later block of its size (a copy of the text for the editor, the recovery
// buffer, a whole-text comparison) is carved from the heap and stays resident
// after it is freed: about 60 MiB after typing a few keys in a 10 MB note.
#pragma once

namespace quillet::app {

// Keeps blocks of 4 MiB and more mapped on their own, so freeing one hands it
// back at once, and trims the heap's top past 8 MiB free. Smaller blocks,
// the ones a key makes, stay in the heap as before. Call once at start.
void useFixedMemoryThresholds();

// Hands back the free pages held inside the heap (after a load, whose many
// mid-sized pieces are freed in the heap's middle, where a top trim cannot
// reach them).
void returnFreedMemory();

} // namespace quillet::app
