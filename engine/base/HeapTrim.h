#pragma once

#include <cstdint>

namespace LibVellox {

// Hands the allocator's free memory back to the system once a burst of work has settled: decoding and
// tiling a photo, uploading textures (which drop their pixels), a page coming to rest. glibc keeps freed
// blocks below its mapping threshold in the process for good; a trim gives back every free page.
//
// Any thread may ask. Requests within the delay of each other make one trim, run on a worker of Qt's
// global pool the delay after the last of them. Needs a running application event loop; without an
// application object nothing happens.
void requestHeapTrim();

// Has the allocator map every block of mapSeparatelyFrom bytes or more on its own, for the rest of the
// process, so that freeing it gives its pages back at once. glibc otherwise raises that bound to the size of
// every large block freed (up to 32 MiB), after which textures, their pixels and render targets come from
// the heap, and what they leave when they go stays in the process until a trim. Call once, first thing in
// main(). Returns false where the allocator takes no such setting.
bool mapLargeBlocksSeparately();
constexpr int mapSeparatelyFrom = 256 * 1024;

// The quiet time before a trim runs (1000 ms by default).
void setHeapTrimDelay(int milliseconds);
// How many trims have run in this process.
std::uint64_t heapTrimCount();

} // namespace LibVellox
