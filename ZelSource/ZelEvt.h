#pragma once
// Event functions used by every caller. A handle that is not (or no longer) registered is never touched:
// set and reset do nothing, wait reports 1.
#include "ZelSource/ZelHandle.h"

namespace ZelSource {

using ZelEvtHandle = ZelHandle_*;

ZelEvtHandle ZelEvtCreate();  // none (nullptr) when opening failed, logged
void ZelEvtSet(ZelEvtHandle handle);
void ZelEvtReset(ZelEvtHandle handle);
int ZelEvtWait(ZelEvtHandle handle, unsigned milliseconds);  // 1 signalled, 0 timed out
// Waits for either event for as long as 200 waits alternating between them would take (a hundred of each
// time-out, each in whole 8 ms slices): 1 when the first was signalled (also when both were), 257 the
// second, 0 neither. Two events are waited as one wait that either's Set ends.
int ZelEvtWaitPair(ZelEvtHandle first, ZelEvtHandle second, unsigned firstMs, unsigned secondMs);
// Terminate and delete; nullptr is ignored.
void ZelEvtDestroy(ZelEvtHandle handle);

}  // namespace ZelSource
