#pragma once
// Temporary folders, stand-in scripts and running programs as separate processes for the builder's tests.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace skyplate::builder::testing {

using namespace skyplate::tests;

inline void CopyProgram(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// "x64" on a 64-bit kernel, as the builder chooses its driver folder.
inline std::string DriverArch() {
    utsname system{};
    bool is64 =
        sizeof(void*) == 8 || (uname(&system) == 0 && std::string(system.machine).find("64") != std::string::npos);
    return is64 ? "x64" : "x86";
}

// The log lines without their timestamps ("2024:01:31 12:00 ").
inline std::vector<std::string> LogLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.size() > 17 ? line.substr(17) : line);
    return lines;
}

// Whether this machine lets a test give the builder a PID namespace (and so a /proc) of its own.
inline bool CanIsolateProcesses() {
    static const bool can = [] {
        TempFolder scratch;
        return skyplate::tests::Run({"unshare", "--pid", "--fork", "--mount-proc", "true"}, {}, scratch.Path())
                   .exitCode == 0;
    }();
    return can;
}

// A temporary install folder holding a copy of the builder (a copy: the builder finds its folder from
// /proc/self/exe) and its Data folder; stand-ins record their calls, one line each, in calls.log.
class InstallFolder {
public:
    InstallFolder() {
        CopyProgram(SKYPLATE_BUILDER_PROGRAM, Builder());
        std::filesystem::create_directories(folder_.File("Data"));
    }
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Builder() const { return folder_.File("SkyPlateBuilder"); }
    std::string ConfigFile() const { return folder_.File("Data/Configuration.xml"); }
    std::string DriverFolder() const { return "Driver/" + DriverArch() + "/"; }
    std::vector<std::string> Calls() const { return Lines(ReadFile(folder_.File("calls.log"))); }

    // devcon answering "find" for the USB id with FAKE_USB_FIND, for any other id with FAKE_DRIVER_FIND (both
    // 100 by default) and "install"/"update" with FAKE_DRIVER_INSTALL (0 by default).
    void AddFakeDevcon() const {
        WriteScript(
            folder_.File(DriverFolder() + "devcon"),
            "printf '%s\\n' \"devcon $*\" >> " + folder_.File("calls.log") +
                "\n"
                "case \"$1\" in\n"
                "  find) case \"$2\" in USB*) exit ${FAKE_USB_FIND:-100};; *) exit ${FAKE_DRIVER_FIND:-100};; esac;;\n"
                "  install|update) exit ${FAKE_DRIVER_INSTALL:-0};;\n"
                "esac\n"
                "exit 0");
    }
    // The service program answering every verb with FAKE_SERVICE_RC (1 by default).
    void AddFakeService() const {
        WriteScript(folder_.File("SkyPlateService"),
                    "printf '%s\\n' \"service $*\" >> " + folder_.File("calls.log") + "\nexit ${FAKE_SERVICE_RC:-1}");
    }

    RunResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
        std::vector<std::string> argv{Builder()};
        argv.insert(argv.end(), args.begin(), args.end());
        return skyplate::tests::Run(argv, WithLockFolder(env), scratch_.Path());
    }
    // For the verbs that stop "SkyPlateService" by name: only the processes of the builder's own PID
    // namespace can be reached. `before` runs first in the namespace (in the background) when given.
    RunResult RunIsolated(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                          const std::string& before = "") const {
        std::vector<std::string> argv{
            "unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", before + " exec \"$0\" \"$@\"", Builder()};
        argv.insert(argv.end(), args.begin(), args.end());
        return skyplate::tests::Run(argv, WithLockFolder(env), scratch_.Path());
    }

private:
    // The install mutex in the test's folder, not in the machine's /run/skyplate.
    std::map<std::string, std::string> WithLockFolder(std::map<std::string, std::string> env) const {
        env.emplace("SKYPLATE_LOCK_DIR", scratch_.File("locks"));
        return env;
    }

    TempFolder folder_;
    TempFolder scratch_;
};

}  // namespace skyplate::builder::testing
