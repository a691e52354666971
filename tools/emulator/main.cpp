// SkyPlateFrameEmulator: emulated frames and the virtual driver device as HIDSOCK devices, for the
// integration tests, the demo and the benchmarks. See tools/emulator/README.md.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/emulator/ControlClient.h"
#include "tools/emulator/ControlCommands.h"
#include "tools/emulator/ControlServer.h"
#include "tools/emulator/DriverDevice.h"
#include "tools/emulator/EmulatorLog.h"
#include "tools/emulator/FrameDevice.h"
#include "tools/emulator/Scenario.h"
#include "tools/emulator/TextFields.h"

namespace emu = skyplate::emulator;

namespace {

// 2 for wrong usage or a bad --frame, 1 when something fails at run time, 0 for a normal end.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "usage: SkyPlateFrameEmulator [--dir FOLDER] [--frame KEY=VALUE,...]... [--driver[=NAME]]\n"
    "                             [--driver-log FILE|-] [--control SOCKET] [--stdin]\n"
    "                             [--scenario FILE] [--gesture \"NAME ARGS\"] [--quiet]\n"
    "       SkyPlateFrameEmulator --list-presets | --help\n"
    "       SkyPlateFrameEmulator --send SOCKET COMMAND...   (exit 0: every reply ok, 3: not, 1: unreachable)\n"
    "Devices go into FOLDER (default: $SKYPLATE_DEVICE_DIR). Without --frame one frame of preset E65-7.\n"
    "Frame keys, control commands and file formats: tools/emulator/README.md.\n";

// --help: the usage, then the frame keys that make faults and the control commands in short.
const char kHelp[] =
    "\n"
    "Faults of a frame (frame keys, also at run time with \"set KEY=VALUE\"):\n"
    "  cover=x:10-14+y:3    receivers 10..14 of the X row and 3 of the Y row covered (no light)\n"
    "  dead=x:40            LED 40 of the X row emits nothing\n"
    "  flicker=x:20:0.3     receiver 20 of the X row sees light in 30 % of the scans (default 0.5)\n"
    "  rate=N               N scans per second (default 100); the value \"none\" clears cover, dead, flicker\n"
    "\n"
    "Control commands (one per line on --control or --stdin; \"@N COMMAND\" for frame N):\n"
    "  frames | status | fingers | put ID X Y [MM] | move ID X Y | glide ID X Y SCANS | lift ID|all\n"
    "  gesture NAME ARGS | scenario FILE | stop | wait [SECONDS] | wait-scans N [SECONDS]\n"
    "  unplug | replug | reset | mode N | mute on|off | hang on|off\n"
    "  fault drop|repeat|reorder|checksum N [all|answers|scans] | fault clear\n"
    "  sent [ID] | sent clear | count ID | set KEY=VALUE... | driver [last|clear] | quit\n"
    "Gestures: tap X Y | doubletap X Y | drag X1 Y1 X2 Y2 [SCANS] | pinch CX CY [FROM TO] [SCANS] | hold X Y SCANS"
    " | corner\n";

// Defaults: no driver, driver file "driver", driver log "-"; folder stays empty until ParseOptions
// falls back to SKYPLATE_DEVICE_DIR.
struct Options {
    std::string folder;
    std::vector<std::string> frameArguments;
    bool driver = false;
    std::string driverName = "driver";
    std::string driverLog = "-";
    std::string controlSocket;
    bool controlStdin = false;
    std::string scenario;
    std::string gesture;
    bool quiet = false;
    bool listPresets = false;
};

// "--key=value" or "--key value"; false when the option needs a value and has none.
bool TakeValue(const std::string& arg, const std::string& key, int& i, int argc, char** argv, std::string& value) {
    // "--dir=x" takes everything after '=', which may be empty; "--dir x" consumes the next
    // argument by advancing i.
    if (arg.rfind(key + "=", 0) == 0) {
        value = arg.substr(key.size() + 1);
        return true;
    }
    // A key that is last on the command line has no value and returns false, which ParseOptions
    // reports as incomplete.
    if (arg != key || i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

// Flags without values are matched first, then each value option in turn, and anything left is an
// error; --frame may repeat, every other value option keeps its last value.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--driver")
            o.driver = true;
        else if (arg.rfind("--driver=", 0) == 0) {
            o.driver = true;
            o.driverName = arg.substr(9);
        } else if (arg == "--stdin")
            o.controlStdin = true;
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--list-presets")
            o.listPresets = true;
        else if (TakeValue(arg, "--dir", i, argc, argv, value))
            o.folder = value;
        else if (TakeValue(arg, "--frame", i, argc, argv, value))
            o.frameArguments.push_back(value);
        else if (TakeValue(arg, "--driver-log", i, argc, argv, value))
            o.driverLog = value;
        else if (TakeValue(arg, "--control", i, argc, argv, value))
            o.controlSocket = value;
        else if (TakeValue(arg, "--scenario", i, argc, argv, value))
            o.scenario = value;
        else if (TakeValue(arg, "--gesture", i, argc, argv, value))
            o.gesture = value;
        else {
            error = "unknown or incomplete option \"" + arg + "\"";
            return false;
        }
    }
    // --list-presets needs no device folder, so it returns before the folder is looked up.
    if (o.listPresets) return true;
    if (o.folder.empty()) {
        const char* fromEnvironment = std::getenv("SKYPLATE_DEVICE_DIR");
        o.folder = fromEnvironment ? fromEnvironment : "";
    }
    if (o.folder.empty()) {
        error = "no device folder: give --dir or set SKYPLATE_DEVICE_DIR";
        return false;
    }
    // The name becomes a file inside the folder, so it must be non-empty and hold no '/'; a bare
    // "--driver=" fails here.
    if (o.driverName.empty() || o.driverName.find('/') != std::string::npos) {
        error = "--driver=NAME takes a file name without '/'";
        return false;
    }
    // Without --frame one empty spec is added, so one frame is made from ParseFrameSpec's
    // defaults.
    if (o.frameArguments.empty()) o.frameArguments.push_back("");
    return true;
}

bool MakeFrames(const Options& o, std::vector<std::unique_ptr<emu::FrameDevice>>& frames, std::string& error) {
    // The driver's name goes in first, so a frame whose socket name equals it is refused as well.
    std::set<std::string> names;
    if (o.driver) names.insert(o.driverName);
    for (size_t i = 0; i < o.frameArguments.size(); ++i) {
        emu::FrameSettings settings;
        // The spec's index goes to ParseFrameSpec too, and its errors gain "--frame N: ".
        if (!emu::ParseFrameSpec(o.frameArguments[i], int(i), settings, error)) {
            error = "--frame " + std::to_string(i) + ": " + error;
            return false;
        }
        if (!names.insert(settings.socketName).second) {
            error = "two devices are named \"" + settings.socketName + "\"";
            return false;
        }
        // Frames are built here but not started; main starts them after the driver.
        frames.push_back(std::make_unique<emu::FrameDevice>(settings, o.folder));
    }
    return true;
}

// The scenario and gesture of the command line play on frame 0 from its first scan.
bool StartScripts(const Options& o, emu::FrameDevice& frame, std::string& error) {
    // Reused for both scripts: each successful load or build replaces its contents before the next
    // Play.
    std::vector<emu::TimedAction> actions;
    // Supplies the scan rate and LED counts that timings and the corner position depend on.
    const emu::GestureFrame geometry = frame.Gesture();
    if (!o.scenario.empty()) {
        if (!emu::LoadScenarioFile(o.scenario, geometry.scanRate, actions, error)) return false;
        frame.EditFingers([&](emu::FingerSet& f, long next) { f.Play(actions, next); });
    }
    if (!o.gesture.empty()) {
        if (!emu::BuildGesture(emu::SplitWords(o.gesture), geometry, actions, error)) return false;
        frame.EditFingers([&](emu::FingerSet& f, long next) { f.Play(actions, next); });
    }
    return true;
}

void ListPresets() {
    for (const emu::FramePreset& p : emu::FramePresets()) {
        const auto& g = p.geometry;
        // One line per preset; the diagonal and jump limit are rounded to whole numbers by %.0f.
        std::printf(
            "%-6s %s; %.0f inches, format %s, LEDs %d x %d, beams %d, gaps %d/%d, virtual edge LEDs %d/%d, "
            "jump limit %.0f mm\n",
            p.name.c_str(), p.description.c_str(), g.diagonal, tessellor::codec::FormatName(p.format), g.ledsX, g.ledsY,
            g.beamsX, g.gapX, g.gapY, p.extraX, p.extraY, p.jumpLimit);
    }
}

// Runs until SIGINT or SIGTERM, or until the control channel asks to quit.
void WaitForTheEnd(const sigset_t& stopSignals, const emu::ControlCommands& commands) {
    // A quit request from the control channel is noticed within about one 100 ms slice.
    const timespec slice{0, 100 * 1000 * 1000};
    while (!commands.QuitRequested()) {
        // sigtimedwait returns the signal number when SIGINT or SIGTERM is pending and -1 on
        // timeout or interruption, so only a real stop signal ends the wait; this relies on main
        // having blocked both signals.
        if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --send is handled before option parsing and only as the first argument; it talks to a
    // running emulator's control socket and starts no devices.
    if (argc >= 2 && std::strcmp(argv[1], "--send") == 0) {
        if (argc < 4) {
            std::fprintf(stderr, "SkyPlateFrameEmulator: --send takes a socket and at least one command\n%s", kUsage);
            return kExitUsage;
        }
        // Ignoring SIGPIPE makes a write to a socket the server closed fail with an error instead
        // of ending the process.
        signal(SIGPIPE, SIG_IGN);
        return emu::SendControlCommands(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    // --help and -h count only as the first argument; elsewhere they are unknown options.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.listPresets) {
        ListPresets();
        return 0;
    }
    emu::SetLogQuiet(options.quiet);
    // The stop signals are taken by the main thread alone; every thread started below inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE keeps a peer that hangs up on a socket from ending the emulator; the write
    // fails instead.
    signal(SIGPIPE, SIG_IGN);

    // An existing folder is accepted; mode 0755 applies only when it is created.
    if (mkdir(options.folder.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: cannot make %s: %s\n", options.folder.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    std::vector<std::unique_ptr<emu::FrameDevice>> frames;
    // A bad --frame is a usage error, exit 2, even though the folder was already made.
    if (!MakeFrames(options, frames, error)) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: %s\n", error.c_str());
        return kExitUsage;
    }
    std::unique_ptr<emu::DriverDevice> driver;
    if (options.driver)
        driver = std::make_unique<emu::DriverDevice>(options.folder + "/" + options.driverName, options.driverLog);

    // Each step runs only if the ones before succeeded, so start-up stops at the first failure and
    // error keeps that message; the driver starts first, and scripts play only once every frame is
    // running.
    bool started = !driver || driver->Start(error);
    for (auto& frame : frames) started = started && frame->Start(error);
    // frames.front() exists because ParseOptions always leaves at least one frame spec.
    started = started && StartScripts(options, *frames.front(), error);
    emu::ControlCommands commands(frames, driver.get());
    emu::ControlServer control(commands);
    // The control socket appears last, so a test that sees it knows every device is plugged in.
    started = started && (options.controlSocket.empty() || control.ListenOn(options.controlSocket, error));
    if (!started) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: %s\n", error.c_str());
        return kExitFailure;
    }
    // Standard input is served only after every device and the socket started.
    if (options.controlStdin) control.ServeStandardInput();
    WaitForTheEnd(stopSignals, commands);
    // Shutdown runs in reverse: the control server stops first so commands stop arriving before
    // the frames they act on stop, then the frames, then the driver.
    control.Stop();
    for (auto& frame : frames) frame->Stop();
    if (driver) driver->Stop();
    return 0;
}
