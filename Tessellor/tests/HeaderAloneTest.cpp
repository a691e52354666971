// The exported header must stand on its own: this file includes nothing before
// it, and header_in_c.c compiles it as C.
#include "Tessellor/include/Tessellor.h"

#include <cstddef>

#include <gtest/gtest.h>

extern "C" size_t ScreenContextSizeInC(void);
extern "C" size_t BlobRecordSizeInC(void);

// Byte-packed records: every field in order, no padding.
static_assert(sizeof(ScreenSetupParams) == 14 * 4);
static_assert(sizeof(BlobRecord) == 120 * 4 + 2 * 4 + 1 + 4 * 4 + 2 * 4 + 2 * 4 + 6 * 4 + 6 * 4);
static_assert(offsetof(BlobRecord, x) == 489);
static_assert(sizeof(TrackedTouch) == 18 * 4);
static_assert(sizeof(SmoothingTrack) == 60 * 4 + 2 * 2 + 15 * 4 + 2 * 4 + 3 * 4 + 4 + 2 * 4);
static_assert(sizeof(CandidateRect) == 16);
static_assert(offsetof(ScreenContext, blobs) == 14 * 4 + 10 * 4 + 1);

TEST(TessellorHeader, CAndCppAgreeOnTheRecordLayout) {
    EXPECT_EQ(ScreenContextSizeInC(), sizeof(ScreenContext));
    EXPECT_EQ(BlobRecordSizeInC(), sizeof(BlobRecord));
    EXPECT_LE(sizeof(ScreenContext), static_cast<size_t>(TESSELLOR_CONTEXT_AREA_BYTES));
}
