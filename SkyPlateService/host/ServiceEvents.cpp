/*
 * Formats a printf-style wide message into text of at most kLongestEventText characters and writes
 * it to the system event log under the service's name.
 */
#include "SkyPlateService/host/ServiceEvents.h"

#include <cstdarg>

#include "SkyPlateService/host/ServiceNames.h"
#include "ZelSource/ZelText.h"
#include "ZelSource/platform/event_log.h"

namespace skyplate::service::host {

namespace {
constexpr size_t kLongestEventText = 255;
}

void ReportServiceEvent(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = ZelSource::ZelFormatV(format, args, kLongestEventText);
    va_end(args);
    ZelSource::ReportEventLogEntry(kServiceName, text);
}

}  // namespace skyplate::service::host
