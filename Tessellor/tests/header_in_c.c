/* Compiles the exported header as C, for callers that are not C++. */
#include "Tessellor/include/Tessellor.h"

#include <stddef.h>

size_t ScreenContextSizeInC(void) { return sizeof(ScreenContext); }
size_t BlobRecordSizeInC(void) { return sizeof(BlobRecord); }
