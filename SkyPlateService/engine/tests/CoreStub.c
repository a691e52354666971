/* A purpose-made core library for the loader tests: every export of the core library, less the one that
 * a compile definition leaves out. Nothing here is ever called. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int SkyplateScreenSetup(void) { return 1; }
EXPORT int SkyplateUpdateBlobs(void) { return 1; }
EXPORT int SkyplateDataFix(void) { return 0; }
EXPORT int SkyplateScreenCalibration(void) { return 1; }
EXPORT int SkyplateScreenCalibrationEx(void) { return 1; }
EXPORT void SkyPlateDataFill(void) {}
EXPORT void SkyplateDataFixHP_MCU(void) {}
EXPORT void SkyplateReloadBackgroudData(void) {}
EXPORT void SkyplateSaveBackgroudData(void) {}
EXPORT void SkyplateStartRecordBackgroud(void) {}
#ifndef OMIT_STOP_RECORD
EXPORT void SkyplateStopRecordBackgroud(void) {}
#endif
