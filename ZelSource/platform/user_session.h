#pragma once
// The logged-on user's graphical session, as the service (running as root, with no desktop of its own)
// reaches it: a process of that user that knows the display stands for the user's shell, and a program is
// started with that process's user, groups and session environment.
//
// Error contract: functions that fail return none or false with errno telling why.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZelSource {

// One process of the user's graphical session.
struct UserSessionProcess {
    int pid = 0;
    uint32_t uid = 0;  // real user and group of the process
    uint32_t gid = 0;
    std::vector<uint32_t> groups;  // its supplementary groups
    // The session variables that the process holds, "NAME=value", of DISPLAY, WAYLAND_DISPLAY, XAUTHORITY,
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, HOME, USER and PATH.
    std::vector<std::string> environment;
};

// The first process in /proc (numeric order) that belongs to a user other than root and whose environment
// holds DISPLAY or WAYLAND_DISPLAY. None (errno ESRCH) when there is none: nobody is logged on.
std::optional<UserSessionProcess> FindUserSessionProcess();

// Starts program (a full path) with these arguments as the session's user: its groups, group and user, the
// session environment only, the caller's current directory, a session of its own, no signal blocked and
// only the standard descriptors. The program is executed directly, never through a shell. Does not wait
// for it to end (nor leaves it to be reaped). True once the program has been executed; false with errno
// when the identity could not be taken or the program could not be executed.
bool StartProgramInUserSession(const UserSessionProcess& session, const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace ZelSource
