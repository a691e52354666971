#pragma once
// The C library's allocator in a long-running process with many threads. By default it gives each thread
// that allocates at the same time an arena of its own (up to eight per core) and keeps what was freed in
// each arena for later; bursts of work (a frame that fails and comes back, a flood of clients) then leave
// resident memory that never goes down, though nothing leaks.

namespace ZelSource {

// Before the process starts its threads: at most two arenas, so that what one thread freed serves the
// others instead of staying in an arena of its own.
void BoundAllocatorArenas();

// Gives the memory that is free in every arena back to the system. Takes a few milliseconds at most;
// for a quiet moment of a periodic loop.
void ReturnFreeMemory();

}  // namespace ZelSource
