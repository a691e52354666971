#include "tests/support/ServiceRig.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/support/EmulatorControl.h"
#include "tests/support/Wait.h"

namespace skyplate::tests {

namespace fs = std::filesystem;

namespace {

// Where the build put the programs (compile definitions of this library).
const char* const kServiceProgram = SKYPLATE_RIG_SERVICE_PROGRAM;
const char* const kEmulatorProgram = SKYPLATE_RIG_EMULATOR_PROGRAM;

// Joins the last count lines, each ended by a newline; with 40 lines and count 30 it starts at
// index 10, and with only 5 lines it starts at 0 and keeps them all.
std::string LastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines = Lines(text);
    std::string tail;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail;
}

}  // namespace

// ---- InstallCopy ----

InstallCopy::InstallCopy(bool withCoreLibrary) {
    const fs::path built(kServiceProgram);
    fs::copy_file(built, Service());
    // The libraries it loads by name at run time come from its own folder (RPATH $ORIGIN).
    for (const char* library : {"libTessellor.so", "libIrisbank.so"}) {
        // With withCoreLibrary false the core library is not copied, so the service runs without
        // it in its own folder.
        if (!withCoreLibrary && std::strcmp(library, "libTessellor.so") == 0) continue;
        // A library absent beside the built program is skipped, so the copy holds only what the
        // build produced.
        if (fs::exists(built.parent_path() / library)) fs::copy_file(built.parent_path() / library, File(library));
    }
    fs::create_directories(File("Data"));
    fs::create_directories(File("units"));
    fs::create_directories(DeviceFolder());
    const std::string calls = File("calls.log");
    // Each builder call leaves a line starting "builder ", which BuilderCalls picks out of the
    // shared calls.log.
    WriteScript(File("SkyPlateBuilder"), "echo \"builder $*\" >> " + calls);
    // systemctl: "show" prints the state kept in systemctl.state (inactive at first), "start" fails with
    // FAKE_START_RC and otherwise makes the unit active, "stop" makes it inactive, "list-dependencies"
    // prints FAKE_DEPENDENTS. With systemctl.packaged present (holding "enabled" or "disabled") the unit is a
    // package's in /lib/systemd/system, which "show -p LoadState ..." tells and enable/disable switch.
    const std::string state = File("systemctl.state");
    const std::string packaged = File("systemctl.packaged");
    // Every call is logged before it acts, so Calls() shows builder and systemctl invocations
    // interleaved in order; the script exits 0 except for a start with a nonzero FAKE_START_RC,
    // and "show -p LoadState" prints nothing while systemctl.packaged is absent.
    WriteScript(File("bin/systemctl"),
                "echo \"systemctl $*\" >> " + calls +
                    "\n"
                    "case \"$1\" in\n"
                    "  show) if [ \"$3\" = LoadState ]; then\n"
                    "      [ -f " + packaged + " ] && printf 'LoadState=loaded\\nFragmentPath=/lib/systemd/system/%s\\n"
                    "UnitFileState=%s\\n' \"$8\" \"$(cat " + packaged + ")\"; exit 0; fi\n"
                    "    cat " +
                    state +
                    " 2>/dev/null || echo inactive;;\n"
                    "  enable|disable) [ -f " + packaged + " ] && echo \"$1d\" > " + packaged + ";;\n"
                    "  start) [ \"${FAKE_START_RC:-0}\" = 0 ] || exit \"$FAKE_START_RC\"; echo active > " +
                    state +
                    ";;\n"
                    "  stop) echo inactive > " +
                    state +
                    ";;\n"
                    "  list-dependencies) printf '%s\\n' \"$4\" \"${FAKE_DEPENDENTS:-}\";;\n"
                    "esac\n"
                    "exit 0");
}

Environment InstallCopy::ServiceEnvironment() const {
    const char* path = std::getenv("PATH");
    Environment environment{{"SKYPLATE_DEVICE_DIR", DeviceFolder()},
                            {"SKYPLATE_EVENT_LOG", File("events.log")},
                            {"SKYPLATE_UNIT_DIR", File("units")},
                            {"PATH", File("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer intercepts dlopen, and the loader then searches libasan's run path instead of the
    // program's $ORIGIN: in sanitizer builds the install folder is named outright.
    environment["LD_LIBRARY_PATH"] = Path();
#endif
    return environment;
}

InstallCopy::VerbResult InstallCopy::RunVerb(const std::vector<std::string>& arguments,
                                             const Environment& extraEnv) const {
    Environment environment = ServiceEnvironment();
    environment["NOTIFY_SOCKET"] = "";  // removed: a verb is never started by a service manager
    // Extra variables are applied last, so a caller can override any default, the emptied
    // NOTIFY_SOCKET included.
    for (const auto& [name, value] : extraEnv) environment[name] = value;
    std::vector<std::string> argv{Service()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Clock::time_point start = Clock::now();
    VerbResult result;
    // Assigning through the base reference fills only the RunResult part, leaving milliseconds for
    // the timing set next.
    static_cast<RunResult&>(result) = Run(argv, environment, Path());
    // The time spans the whole Run call, including any wait for the verb to end.
    result.milliseconds = MillisecondsSince(start);
    return result;
}

// ---- ServiceProcess ----

ServiceProcess::ServiceProcess(const InstallCopy& install, const Environment& extraEnv,
                               const std::vector<std::string>& launcher)
    : notify_(install.File("notify")), errFile_(install.File("service.err")) {
    // The notify socket is a member built before the child starts, so it exists when the service
    // sends its first status.
    Environment environment = install.ServiceEnvironment();
    environment["NOTIFY_SOCKET"] = notify_.Path();
    for (const auto& [name, value] : extraEnv) environment[name] = value;
    // Launcher words come first, so the program runs inside whatever they set up.
    std::vector<std::string> argv = launcher;
    argv.push_back(install.Service());
    process_ = std::make_unique<ChildProcess>(argv, environment, install.File("service.out"), errFile_);
}

// Each receive waits only for the time left, keeping the whole call within timeoutMs; statuses
// gathered before a timeout or a failed receive are dropped and the result is empty, so a caller
// never sees a partial sequence.
std::vector<std::string> ServiceProcess::StatusesUntil(const std::string& wanted, unsigned timeoutMs) {
    std::vector<std::string> statuses;
    const Clock::time_point start = Clock::now();
    while (MillisecondsSince(start) < timeoutMs) {
        std::optional<std::string> datagram = notify_.Receive(static_cast<int>(timeoutMs - MillisecondsSince(start)));
        if (!datagram) break;
        statuses.push_back(StatusOf(*datagram));
        if (statuses.back() == wanted) return statuses;
    }
    return {};
}

bool ServiceProcess::WaitRunning(unsigned timeoutMs) {
    // Only that exact pair counts: any extra status before RUNNING, or RUNNING without
    // START_PENDING first, gives false.
    return StatusesUntil("RUNNING", timeoutMs) == std::vector<std::string>{"START_PENDING", "RUNNING"};
}

std::vector<std::string> ServiceProcess::Stop(unsigned timeoutMs) {
    process_->Signal(SIGTERM);
    return StatusesUntil("STOPPED", timeoutMs);
}

std::string ServiceProcess::DescribeEnd() {
    // A wait of 0 only probes; no status means the child has not ended, and the message says so
    // instead of giving an exit code.
    std::optional<int> status = process_->Wait(0);
    return (status ? "service ended with " + std::to_string(*status) : std::string("service still runs")) +
           "; its log ends with:\n" + LastLines(Log(), 30);
}

// ---- EmulatorProcess ----

EmulatorProcess::EmulatorProcess(const std::string& deviceFolder, const std::vector<std::string>& frames,
                                 const std::string& scratchFolder, bool withDriver)
    : control_(scratchFolder + "/emulator.ctl"),
      driverLog_(scratchFolder + "/driver.log"),
      errFile_(scratchFolder + "/emulator.err") {
    // The device folder, control path and --quiet are always passed; the driver options are added
    // only when withDriver is set.
    std::vector<std::string> argv{kEmulatorProgram, "--dir", deviceFolder, "--control", control_, "--quiet"};
    if (withDriver) argv.insert(argv.end(), {"--driver", "--driver-log", driverLog_});
    for (const std::string& frame : frames) {
        argv.push_back("--frame");
        argv.push_back(frame);
    }
    // ready_ ends up true only if the control socket appeared within 10 s and the emulator still
    // runs; an emulator that exits early ends the wait at once and leaves ready_ false.
    process_ = std::make_unique<ChildProcess>(argv, Environment{}, scratchFolder + "/emulator.out", errFile_);
    // The control socket appears once every device is plugged in.
    ready_ = WaitUntil([&] { return Exists(control_) || !process_->Running(); }, 10000) && process_->Running();
}

std::string EmulatorProcess::Command(const std::string& line, unsigned timeoutMs) {
    return EmulatorCommand(control_, line, timeoutMs);
}

// Splits the reply on whitespace and returns what follows "key=" in the first word starting with
// it: "ok plugged=1 scans=4" with key "scans" gives "4"; a missing key or no reply gives an empty
// string.
std::string EmulatorProcess::StatusField(int frame, const std::string& key) {
    std::istringstream words(Command("@" + std::to_string(frame) + " status"));
    const std::string prefix = key + "=";
    for (std::string word; words >> word;) {
        if (word.rfind(prefix, 0) == 0) return word.substr(prefix.size());
    }
    return {};
}

long EmulatorProcess::RequestCount(int frame, int packetIdentifier) {
    const std::string reply = Command("@" + std::to_string(frame) + " count " + std::to_string(packetIdentifier));
    // A reply "ok 12" gives 12; an "error ..." reply or none at all gives -1.
    return reply.rfind("ok ", 0) == 0 ? std::stol(reply.substr(3)) : -1;
}

std::string BackAndForthScenario(int finger, double y, int seconds) {
    const std::string id = std::to_string(finger), line = " " + std::to_string(y);
    std::string text = "0 down " + id + " 0.2" + line + "\n";
    for (int second = 0; second < seconds; ++second)
        text += std::to_string(second * 1000) + " glide " + id + (second % 2 ? " 0.2" : " 0.8") + line + " 900\n";
    return text + std::to_string(seconds * 1000) + " up " + id + "\n";
}

}  // namespace skyplate::tests
