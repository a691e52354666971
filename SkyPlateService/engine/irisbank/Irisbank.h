/*
 * Irisbank: our stand-in for the camera core of camera-based frames. It decodes the camera touch packets
 * that such a frame sends in software mode (the frame emulator's README gives the layout):
 *   byte 0 touch count n (0..7), then n records of 9 bytes: identity (1 byte), x, y, width, height
 *   (16-bit little-endian, 0..32767 of the active area).
 * and writes them as 25-byte camera touch records: int32 x at 0, int32 y at 4, int8 identity at 8,
 * 8 zero bytes, int32 width at 17, int32 height at 21, with x and y scaled to the screen size of the
 * configuration text.
 *
 * A screen belongs to one thread at a time; different screens may be used from different threads.
 */
#ifndef IRISBANK_IRISBANK_H
#define IRISBANK_IRISBANK_H

#include <stdint.h>

#define IRISBANK_API __attribute__((visibility("default")))
#define IRISBANK_RECORD_BYTES 25
#define IRISBANK_MAX_TOUCHES 7
#define IRISBANK_PACKET_BYTES 64

#ifdef __cplusplus
extern "C" {
#endif

/* A screen from the configuration text: "key=value" lines of integers. screenX, screenY (the output range
 * of x and y, default 32767) and maxBlobCount (1..7, default 7) are used; other keys are accepted. NULL
 * for no text, a line that is not "key=integer", or a value out of range. */
IRISBANK_API void* SkyPlateCreateScreen(const char* configuration);

/* Decodes one touch packet of at least 64 bytes into records (room for maxBlobCount records). Returns the
 * number of records written; 0 for no touch, a malformed packet (count above 7, x or y above 32767), a
 * short packet or a missing argument. */
IRISBANK_API int SkyplateUpdateBlobs(void* screen, const uint8_t* packet, int length, uint8_t* records);

/* Releases a screen; NULL is ignored. */
IRISBANK_API void SkyplateReleaseScreen(void* screen);

/* Present for the binding; they do nothing and return 0. */
IRISBANK_API int SkyplateUpdatePloygons(void* screen);
IRISBANK_API int SkyplateCalibration(void* screen);
IRISBANK_API int SkyplateSetAttribute(void* screen);
IRISBANK_API int SkyplateGetAttribute(void* screen);
IRISBANK_API int SkyplateSupportScreen(void* screen);

#ifdef __cplusplus
}
#endif

#endif /* IRISBANK_IRISBANK_H */
