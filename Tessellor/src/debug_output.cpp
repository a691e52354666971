// The debugger output stream of the library: standard error, one write per line.
#include "Tessellor/src/internal.h"

#include <unistd.h>
#include <cstring>
#include <string>

namespace tessellor {

void WriteDebugText(const char* text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // A lost diagnostic line is not worth failing a scan for.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace tessellor
