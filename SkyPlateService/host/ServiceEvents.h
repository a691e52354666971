#pragma once
// Messages that must survive outside a debugger: the system event log under the service's name.

namespace skyplate::service::host {

// Formats the message (wide printf, at most 255 characters) and writes it as one information entry.
void ReportServiceEvent(const wchar_t* format, ...);

}  // namespace skyplate::service::host
