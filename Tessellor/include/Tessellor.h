/*
 * Tessellor: the touch-data core library of the infrared frame.
 *
 * Every call takes one caller-owned ScreenContext. The caller allocates it
 * (TESSELLOR_CONTEXT_AREA_BYTES is what the service sets aside), fills it with
 * zero bytes, writes extraX/extraY and runs SkyplateScreenSetup before anything
 * else. The library keeps no reference to the context and allocates nothing;
 * its only process-wide state is the output smoothing switch.
 *
 * Calls on one context must come from one thread; different contexts may be
 * used from different threads at once.
 *
 * All records are byte-packed; integers are 32-bit signed, reals 32-bit IEEE
 * floats. Positions are normalised to 0..1 across the active area.
 */
#ifndef TESSELLOR_TESSELLOR_H
#define TESSELLOR_TESSELLOR_H

#include <stdint.h>

#if defined(_WIN32)
#define TESSELLOR_API __declspec(dllexport)
#else
#define TESSELLOR_API __attribute__((visibility("default")))
#endif

/* Bytes of the zero-filled area that the service allocates per frame. */
#define TESSELLOR_CONTEXT_AREA_BYTES 2146212

/* Fixed capacities of the context. */
#define TESSELLOR_MAX_WORDS 1024    /* beam words: nX + nY at most */
#define TESSELLOR_MASK_WORDS 2048   /* background mask words (first 1024 used) */
#define TESSELLOR_MAX_BLOBS 100     /* blob, tracked and live records */
#define TESSELLOR_MAX_VERTICES 60   /* vertices of one blob polygon */
#define TESSELLOR_MAX_IDS 48        /* touch identities 0..47 */
#define TESSELLOR_SLOPES 30         /* beam slope table: Y directions, then X */
#define TESSELLOR_BEAM_LISTS 14336  /* 1024 LEDs x at most 14 beam positions */
#define TESSELLOR_BEAM_LIST_INTS 11 /* count and up to 10 blob indexes */
#define TESSELLOR_SUPPORT_INTS 91
#define TESSELLOR_VOTE_COUNTERS 14336
#define TESSELLOR_HISTORY_SLOTS 502 /* capacity; background learning uses 150 */
#define TESSELLOR_HISTORY_USED 150
#define TESSELLOR_SMOOTHING_TRACKS 100
#define TESSELLOR_MAX_CANDIDATES 10000

#pragma pack(push, 1)

/* Set-up parameters passed to SkyplateScreenSetup. */
typedef struct ScreenSetupParams {
    float diagonal;           /* screen diagonal in inches */
    int32_t ledsX;            /* physical LEDs along X */
    int32_t ledsY;            /* physical LEDs along Y */
    int32_t beamsX;           /* beams per X LED (odd) */
    int32_t beamsY;           /* beams per Y LED */
    int32_t gapX;             /* receiver shift per beam direction on the X row */
    int32_t gapY;             /* the same on the Y row */
    float width;              /* active area width, normalised (1.0) */
    float height;             /* active area height, normalised (1.0) */
    float jumpLimit;          /* millimetres, two-touch rule of the tracker */
    float spare1;             /* stored, not used */
    float spare2;             /* stored, not used */
    int32_t spare3;           /* stored, not used */
    int32_t fastFrameRequest; /* ignored: set-up always sets fastFrame */
} ScreenSetupParams;

/* One detected region, and after tracking one reported touch. */
typedef struct BlobRecord {
    float vertices[TESSELLOR_MAX_VERTICES][2]; /* convex polygon (x, y) */
    float lastX, lastY;                        /* last reported position */
    uint8_t vertexCount;                       /* valid vertices (4 for a fresh rectangle) */
    float x, y;                                /* centre; after tracking the reported position */
    float area;                                /* polygon area, normalised units */
    int32_t id;                                /* touch identity 0..47, -1 while unassigned */
    float sizeX, sizeY;                        /* extent of the polygon */
    float vx, vy;                              /* velocity per scan */
    int32_t confirmed;                         /* ghost-elimination mark */
    int32_t uniqueBeams;                       /* blocked beams passing through this blob only */
    int32_t missed;                            /* scans in a row without a matching blob */
    int32_t age;                               /* scans since the touch appeared; -1 when new */
    int32_t trackedSteps;
    int32_t stillFrames; /* scans in a row without movement */
    float rawX, rawY;    /* centre before output mapping */
    float prevX, prevY;  /* matched touch position in the previous scan */
    float histX, histY;
} BlobRecord;

/* One touch of the previous scan, as the tracker matches against it. */
typedef struct TrackedTouch {
    float x, y;
    int32_t id; /* negated while matched in the current scan */
    float vx, vy;
    int32_t age;
    int32_t missed;
    int32_t trackedSteps;
    int32_t stillFrames;
    float lastX, lastY;
    float rawX, rawY;
    float histX, histY;
    float extra[3]; /* carried with the record */
} TrackedTouch;

/* Path smoothing state of one reported identity. */
typedef struct SmoothingTrack {
    float path[15][2];    /* path points (at most 14 in use) */
    float averaged[5][2]; /* ring of averaged points */
    float raw[10][2];     /* ring of raw centres */
    uint16_t averagedIndex;
    uint16_t rawIndex;
    int32_t pointFlags[15];
    int32_t pathCount;
    int32_t id;
    float sumX, sumY; /* sums of the path points */
    float pathLength; /* millimetres */
    int32_t inUse;
    float mmPerUnitX; /* nX * mmPerLed */
    float mmPerUnitY; /* nY * mmPerLed */
} SmoothingTrack;

/* Pair of straight-beam runs. X bounds are nY + 1 + X index, Y bounds Y positions. */
typedef struct CandidateRect {
    int32_t xStart, xEnd;
    int32_t yStart, yEnd;
} CandidateRect;

/* Per-frame state of the library; caller-allocated and zero-filled. */
typedef struct ScreenContext {
    /* 1. Geometry */
    int32_t nX; /* X LEDs including the virtual edge LEDs */
    int32_t nY;
    float pitchX; /* width / nX */
    float pitchY; /* height / nY */
    int32_t gapX;
    int32_t gapY;
    float width;
    float height;
    int32_t beamsX;
    int32_t beamsY;
    int32_t halfX;  /* beamsX / 2 */
    int32_t halfY;  /* beamsY / 2 */
    float diagonal; /* inches */
    int32_t ready;  /* 1 after a successful set-up */

    /* 2. Legacy four-point calibration */
    float legacyPoints[8];
    float scaleX;
    float scaleY;

    /* 3. */
    uint8_t detectMode; /* always 1 after set-up */

    /* 4. Working and output blobs */
    BlobRecord blobs[TESSELLOR_MAX_BLOBS];
    int32_t blobCount;
    int32_t workCount;

    /* 5. Copy of the last output */
    BlobRecord previousBlobs[TESSELLOR_MAX_BLOBS];
    int32_t previousCount;

    /* 6. Beam slopes: Y directions at [halfY + k], X at [beamsY + halfY + k] */
    float slopes[TESSELLOR_SLOPES];

    /* 7. Touches of the previous scan */
    TrackedTouch tracked[TESSELLOR_MAX_BLOBS];

    /* 8. One flag per touch identity */
    uint8_t idInUse[TESSELLOR_MAX_IDS];

    /* 9. */
    int32_t frameCounter; /* scans seen by SkyplateDataFix */
    int32_t trackedCount;
    int32_t nextId;
    float jumpLimit;

    /* 10. Output of SkyplateUpdateBlobs */
    BlobRecord* outBlobs;
    int32_t outCount;

    /* 11. Beam words of the current scan: Y LEDs (reversed), then X LEDs */
    uint16_t beamWords[TESSELLOR_MAX_WORDS];

    /* 12. Background */
    uint16_t backgroundMask[TESSELLOR_MASK_WORDS]; /* set bit = beam usable */
    int32_t recording;
    int32_t ledTotal; /* nX + nY */
    int32_t fastFrame;
    int32_t eraseBackground;

    /* 13. Detection working storage */
    int32_t beamHits[TESSELLOR_BEAM_LISTS][TESSELLOR_BEAM_LIST_INTS];
    int32_t blobSupport[TESSELLOR_MAX_BLOBS][TESSELLOR_SUPPORT_INTS];

    /* 14. Virtual edge LEDs at each end of the rows; written by the caller before set-up */
    int32_t extraX;
    int32_t extraY;

    /* 15. Touches still alive */
    BlobRecord live[TESSELLOR_MAX_BLOBS];
    int32_t liveCount;

    /* 16. Written by the caller, cleared by set-up, not read by the library */
    float penEnabled;

    /* 17. Background learning */
    int32_t voteCounters[TESSELLOR_VOTE_COUNTERS];
    uint16_t history[TESSELLOR_HISTORY_SLOTS][TESSELLOR_MAX_WORDS];
    int32_t historyIndex;

    /* 18. Written by the caller, cleared by set-up, not read by the library */
    int32_t orientation;

    /* 19. Path smoothing */
    SmoothingTrack smoothing[TESSELLOR_SMOOTHING_TRACKS];
    int32_t smoothingCount;
    SmoothingTrack* smoothingTracks; /* points at smoothing */

    /* 20. Detection candidates */
    CandidateRect candidates[TESSELLOR_MAX_CANDIDATES];
    int32_t candidateCount;

    /* 21. diagonal * 25.4 / sqrt(nX^2 + nY^2): millimetres per LED pitch */
    float mmPerLed;

    /* 22. Mirror the output axes */
    int32_t flipX;
    int32_t flipY;

    /* 23. Calibration mapping: triangle 1 = source 0..2, triangle 2 = source 3..5 */
    float calibSource[6][2];
    float calibCentre[2];
    float calibTarget[6][2];

    /* 24. Corner press that asks for calibration */
    int32_t enterCalibration;
    int32_t cornerHoldFrames;

    /* 25. */
    int32_t maskedLedCount;
    int32_t lastBlobCount;
    int32_t runsX;
    int32_t runsY;
} ScreenContext;

#pragma pack(pop)

/* Tracking profile of one context (SkyplateSetTrackingProfile). */
#define TESSELLOR_PROFILE_CLASSIC 0    /* path smoothing and young-touch freeze (the default) */
#define TESSELLOR_PROFILE_RESPONSIVE 1 /* 1-euro position filter, close-finger split, L-shape rule */

/* Responsive filter parameters the service uses unless configured otherwise
 * (tuned on the quality harness): a still finger's output is smoothed at
 * 0.5 Hz, and the cut-off reaches about 24 Hz at 300 mm/s. */
#define TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ 0.5f
#define TESSELLOR_RESPONSIVE_BETA 0.08f
#define TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ 1.0f

typedef struct TrackingProfile {
    int32_t profile;          /* TESSELLOR_PROFILE_CLASSIC or TESSELLOR_PROFILE_RESPONSIVE */
    float minCutoffHz;        /* 1-euro filter: cut-off of a still touch (jitter) */
    float beta;               /* cut-off growth in Hz per mm/s of speed (lag) */
    float derivativeCutoffHz; /* cut-off of the speed estimate */
    float scanPeriodMs;       /* 0: scans are timed by the monotonic clock when
                                 SkyplateUpdateBlobs runs; above 0: a fixed period
                                 (replays and tests) */
} TrackingProfile;

#ifdef __cplusplus
static_assert(sizeof(ScreenContext) <= TESSELLOR_CONTEXT_AREA_BYTES,
              "ScreenContext must fit in the area the service allocates");
extern "C" {
#else
_Static_assert(sizeof(ScreenContext) <= TESSELLOR_CONTEXT_AREA_BYTES,
               "ScreenContext must fit in the area the service allocates");
#endif

/* Resets the context for one frame; always returns 1. */
TESSELLOR_API int SkyplateScreenSetup(ScreenContext* ctx, const ScreenSetupParams* params);

/* Decodes one raw scan payload into the beam words of the physical LEDs. Any
 * length and content is safe: missing bits read as blocked beams. */
TESSELLOR_API void SkyPlateDataFill(ScreenContext* ctx, const uint8_t* payload, int length);

/* Model corrections, virtual edge LEDs, scan count and background learning.
 * The result carries no meaning. */
TESSELLOR_API int SkyplateDataFix(ScreenContext* ctx);

/* Detection and tracking of one scan; 1, or 0 when the context is not set up. */
TESSELLOR_API int SkyplateUpdateBlobs(ScreenContext* ctx);

/* Alternative correction for one controller family (not used by the service). */
TESSELLOR_API void SkyplateDataFixHP_MCU(ScreenContext* ctx);

/* Stores four legacy calibration points and their scale; returns 1. */
TESSELLOR_API int SkyplateScreenCalibration(ScreenContext* ctx, float p0x, float p0y, float p1x, float p1y, float p2x,
                                            float p2y, float p3x, float p3y);

/* Builds the calibration mapping from four display points d0..d3 and the touch
 * points t0..t3 measured for them, corners in the order (0,0), (0,1), (1,1),
 * (1,0); returns 1. */
TESSELLOR_API int SkyplateScreenCalibrationEx(ScreenContext* ctx, float d0x, float d0y, float d1x, float d1y, float d2x,
                                              float d2y, float d3x, float d3y, float t0x, float t0y, float t1x,
                                              float t1y, float t2x, float t2y, float t3x, float t3y);

/* Background file: ledTotal 16-bit little-endian mask words, no header. A file
 * that cannot be opened leaves everything unchanged. */
TESSELLOR_API void SkyplateReloadBackgroudData(ScreenContext* ctx, const char* path);
TESSELLOR_API void SkyplateSaveBackgroudData(ScreenContext* ctx, const char* path);
TESSELLOR_API void SkyplateStartRecordBackgroud(ScreenContext* ctx);
TESSELLOR_API void SkyplateStopRecordBackgroud(ScreenContext* ctx, const char* path);

/* Chooses the tracking profile of a context; may be called at any time after
 * set-up (set-up leaves the choice alone) and keeps every touch and identity.
 * The responsive profile keeps its state in the bytes of the context area that
 * follow the ScreenContext, so the caller must have allocated
 * TESSELLOR_CONTEXT_AREA_BYTES. Returns 1, or 0 with nothing changed for an
 * unknown profile or a filter parameter that is not a finite positive number
 * (scanPeriodMs: finite, 0 or above). A zero-filled context runs the classic
 * profile. */
TESSELLOR_API int SkyplateSetTrackingProfile(ScreenContext* ctx, const TrackingProfile* profile);

/* Gives the time the next scan arrived (CLOCK_MONOTONIC, nanoseconds, as the
 * caller read it where the frame's report was read): the next
 * SkyplateUpdateBlobs times the scan by it in place of the clock when it runs,
 * so scans queued behind a busy moment keep their own spacing. Used once;
 * a fixed scanPeriodMs of the profile still wins. Returns 1, or 0 with nothing
 * changed for a null context or a time that is not above 0. Like the
 * profile, it lives in the context area after the ScreenContext. */
TESSELLOR_API int SkyplateSetScanTime(ScreenContext* ctx, int64_t monotonicNs);

#ifdef __cplusplus
}
#endif

#endif /* TESSELLOR_TESSELLOR_H */
