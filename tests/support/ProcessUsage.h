#pragma once
// What /proc says about a running process: for load suites that watch the service's cost, and for
// failure messages.
#include <sys/types.h>

#include <string>

namespace skyplate::tests {

// What /proc says about a process.
struct ProcessUsage {
    bool valid = false;
    long residentKb = 0;      // VmRSS
    long peakResidentKb = 0;  // VmHWM
    double cpuSeconds = 0;    // user + system
    int threads = 0;
    int openFiles = 0;
    // Context switches of the threads alive now (each thread's status), added up: how often the process
    // gave up the processor by itself (waits) and how often it was taken from it.
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
};
ProcessUsage ReadProcessUsage(pid_t pid);
// "fd -> target" for every open file of the process, one a line: what a failure message shows.
std::string DescribeOpenFiles(pid_t pid);

}  // namespace skyplate::tests
