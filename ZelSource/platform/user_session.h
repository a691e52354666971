#pragma once
// The person at the seat, as the service (running as root, with no desktop of its own) reaches them: the
// login manager (systemd-logind) names the active session of seat0 and its user; a process of that session
// and user that knows the display stands for the user's shell, and a program is started with that
// process's user, groups and session environment. Who the user is never comes from a process's
// environment, which any local user can set. Without logind there is no such user.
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

// True when systemd-logind runs: the system was started by systemd and logind keeps its seat0.
bool LoginManagerRunning();

// The user of the active session on seat0, as logind tells; none (errno ENXIO) when logind is absent,
// the seat has no active session, or its user is root.
std::optional<uint32_t> ActiveSeatUser();

// A process of the active session on seat0, of that session's user, whose environment holds DISPLAY or
// WAYLAND_DISPLAY (the first in /proc, numeric order). None (errno ESRCH) when there is none: nobody is at
// the seat, the session shows no display yet, or logind is absent.
std::optional<UserSessionProcess> FindUserSessionProcess();

// Starts program (a full path) with these arguments as the session's user: its groups, group and user, the
// session environment only, the caller's current directory, a session of its own, no signal blocked and
// only the standard descriptors. The program is executed directly, never through a shell. Does not wait
// for it to end (nor leaves it to be reaped). True once the program has been executed; false with errno
// when the identity could not be taken or the program could not be executed.
bool StartProgramInUserSession(const UserSessionProcess& session, const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace ZelSource
