#include "ZelSource/platform/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "ZelSource/ZelText.h"

namespace ZelSource {

void ReportEventLogEntry(const std::string& source, const std::wstring& text) {
    int saved = errno;
    std::string message = ZelWideToUtf8(text);
    const char* file = std::getenv("SKYPLATE_EVENT_LOG");
    if (file && *file) {
        int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::string line = source + ": " + message + "\n";
            ssize_t ignored = write(fd, line.data(), line.size());  // one append per entry
            (void)ignored;
            close(fd);
        }
    } else {
        // openlog keeps the ident pointer until closelog: one entry at a time keeps it alive and right.
        static std::mutex syslogLock;
        std::lock_guard<std::mutex> guard(syslogLock);
        openlog(source.c_str(), LOG_PID, LOG_DAEMON);
        syslog(LOG_INFO, "%s", message.c_str());
        closelog();
    }
    errno = saved;
}

}  // namespace ZelSource
