#pragma once
#include <string>

namespace ZelSource {

int ZelGetLastError();  // the calling thread's errno
void ZelSetLastError(int code);
// The system's message text for a code, cut at its first line break; empty when the system has none.
std::wstring SystemErrorText(int code);

}  // namespace ZelSource
