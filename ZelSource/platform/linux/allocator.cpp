/*
 * Thin wrappers over glibc's mallopt arena limit and malloc_trim.
 */
#include "ZelSource/platform/allocator.h"

#include <malloc.h>

namespace ZelSource {

void BoundAllocatorArenas() { mallopt(M_ARENA_MAX, 2); }

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace ZelSource
