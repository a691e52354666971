#pragma once
// The hostile suite's other local users: a child test of this same program, run as another user with
// setpriv (no groups, no display in its environment unless one is given). The child tests are named
// "<Suite>Child.<Name>" and skip themselves unless kChildVariable is set, which only these commands do.
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace skyplate::integration {

constexpr const char* kChildVariable = "SKYPLATE_HOSTILE_CHILD";

// The command line that runs the child test "suite.name" of this program as uid/gid; with display, its
// DISPLAY is that text (any user can claim a display).
inline std::vector<std::string> AsAnotherUser(uid_t uid, gid_t gid, const std::string& childTest,
                                              const std::string& display = "") {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {"false"};
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    if (!display.empty()) argv.push_back("DISPLAY=" + display);
    const std::vector<std::string> asUser = {"setpriv",
                                             "--reuid=" + std::to_string(uid),
                                             "--regid=" + std::to_string(gid),
                                             "--clear-groups",
                                             std::string(self, static_cast<size_t>(length)),
                                             "--gtest_filter=" + childTest};
    argv.insert(argv.end(), asUser.begin(), asUser.end());
    return argv;
}

}  // namespace skyplate::integration
