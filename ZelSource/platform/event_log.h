#pragma once
#include <string>

namespace ZelSource {

// Writes one entry to the system event log: syslog, facility daemon, priority info, under the source
// name as ident. When the environment variable SKYPLATE_EVENT_LOG names a file, the entry is appended
// there instead as one line "<source>: <text>" (tests read it).
void ReportEventLogEntry(const std::string& source, const std::wstring& text);

}  // namespace ZelSource
