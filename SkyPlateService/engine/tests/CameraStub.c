/* A purpose-made camera core for the loader tests: the eight exports less the one that a compile
 * definition leaves out. Nothing here is ever called. */
#define EXPORT __attribute__((visibility("default")))

EXPORT void* SkyPlateCreateScreen(void) { return 0; }
EXPORT int SkyplateUpdateBlobs(void) { return 0; }
EXPORT int SkyplateUpdatePloygons(void) { return 0; }
EXPORT void SkyplateReleaseScreen(void) {}
EXPORT int SkyplateCalibration(void) { return 0; }
EXPORT int SkyplateSetAttribute(void) { return 0; }
EXPORT int SkyplateGetAttribute(void) { return 0; }
#ifndef OMIT_SUPPORT_SCREEN
EXPORT int SkyplateSupportScreen(void) { return 0; }
#endif
