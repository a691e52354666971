// SkyPlateLatencyBench: what the service costs and how late its touches are, measured on the real
// programs: the service program run as a service from a copy of the install folder, the frame emulator
// program with emulated 65-inch frames, and receivers of our own. Every figure comes in both dispatch
// modes of the touch output: on its 10 ms tick (the default) and on scan ("Configuration:PublishOnScan"),
// and the latency figures in both tracking profiles of the core library ("Configuration:TrackingProfile").
//
// Latency: from the emulator writing the scan report that carries a finger's new position (seen by a
// second connection to the frame's socket: the first scan that differs after the move) to the arrival
// of the first TUIO datagram on UDP 3333 whose touch responds to it; the same for a finger that touches
// down (the first datagram that carries the new touch). For moves dispatched on scan it also counts the
// bundles that still showed the touch unmoved after the scan that carried the move: one bundle per scan,
// so the count is the scans that the response waited. Cost: the service's and the emulator's CPU time
// over a window, as a share of one core, the service's threads, context switches (per second and per
// scan) and resident memory, with 1 and 5 frames at 200 scans per second, each with a finger gliding all
// the time.
//
// As root it makes a network namespace of its own first (the service's ports are fixed). Options:
// --samples N (moves and touch-downs per scan rate and mode, default 200), --seconds N (cost window,
// default 20), --data FILE (every latency sample, one a line, for tests/latency/plot-latency.sh),
// --part latency|cost (only that half), --profile classic|responsive (latency in that profile only; the
// cost runs in the service's default profile).
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/latency/ScanWatcher.h"
#include "tests/latency/TuioBundles.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/TouchStreams.h"

namespace skyplate::latency {
namespace {

using tests::TouchFrame;

struct Options {
    int samples = 200;
    int costSeconds = 20;
    std::string dataFile;
    std::string part;  // "latency" or "cost": only that part; empty: both
    std::vector<std::string> profiles{"classic", "responsive"};
};

enum class Dispatch { Tick, Scan };
const char* Name(Dispatch mode) { return mode == Dispatch::Tick ? "tick" : "scan"; }

struct LatencyResult {
    std::string profile;  // the core library's tracking profile
    std::string what;
    int scanRate = 0;
    Dispatch mode = Dispatch::Tick;
    std::vector<double> milliseconds;
    int missed = 0;
    // Moves dispatched on scan: how many bundles after the move's scan still showed the touch unmoved
    // before the first that responded -> how many moves; [0] while the touch was younger than the core
    // library's freeze age (200 scans), [1] older.
    std::map<int, int> heldBundles[2];
    // Moves dispatched on scan that were held: how far the first bundle after the move's scan moved the
    // touch, as a share of the step, from where the bundle before had it, and from where the finger was.
    std::vector<double> heldFirstStep, heldFromFinger;
};

struct CostResult {
    int frames = 0;
    int scanRate = 0;
    Dispatch mode = Dispatch::Tick;
    double coreShare = NAN;  // percent of one core
    double emulatorShare = NAN;
    int threads = 0;
    double voluntaryPerSecond = NAN;
    double involuntaryPerSecond = NAN;
    long residentKb = 0;
    long peakResidentKb = 0;
    int slotsTouching = 0;
    std::vector<double> threadSwitchesPerScan;  // each thread's voluntary context switches per scan, most first

    double SwitchesPerScan() const { return (voluntaryPerSecond + involuntaryPerSecond) / (frames * scanRate); }
};

bool EnterOwnNetworkNamespace() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    return up;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Each thread's voluntary context switches (the times it waited and was woken), by thread id.
std::map<std::string, long> ThreadWaits(pid_t pid) {
    std::map<std::string, long> waits;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        for (const std::string& line : tests::Lines(tests::ReadFile(task.path().string() + "/status"))) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                waits[task.path().filename().string()] = std::strtol(line.c_str() + 24, nullptr, 10);
        }
    }
    return waits;
}

std::string Fixed2(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The service with emulated frames, ready to touch: every frame scanning for two seconds.
class Bench {
public:
    // profile: the tracking profile's key value; empty leaves the service's default.
    Bench(int frames, int scanRate, Dispatch mode, const std::string& profile = "") : scanRate_(scanRate) {
        std::string keys = mode == Dispatch::Scan ? "<PublishOnScan>1</PublishOnScan>" : "";
        if (!profile.empty()) keys += "<TrackingProfile>" + profile + "</TrackingProfile>";
        if (!keys.empty())
            tests::WriteFile(install_.File("Data/Configuration.xml"),
                             "<Configuration><Version>2.0.0.0</Version>" + keys + "</Configuration>");
        std::vector<std::string> settings;
        for (int n = 0; n < frames; ++n) settings.push_back("preset=E65-7,rate=" + std::to_string(scanRate));
        emulator_ = std::make_unique<tests::EmulatorProcess>(install_.DeviceFolder(), settings, install_.Path());
        tuio_ = std::make_unique<TuioBundles>();
        service_ = std::make_unique<tests::ServiceProcess>(install_);
        ready_ = emulator_->Ready() && tuio_->Bound() && service_->WaitRunning();
        for (int n = 0; ready_ && n < frames; ++n)
            ready_ = emulator_->Command("@" + std::to_string(n) + " wait-scans " + std::to_string(2 * scanRate) +
                                        " 20") == "ok";
        if (!ready_) std::fprintf(stderr, "bench: the service did not come up:\n%s\n", service_->DescribeEnd().c_str());
    }
    ~Bench() {
        if (service_) service_->Stop();
    }
    bool Ready() const { return ready_; }
    tests::EmulatorProcess& Emulator() { return *emulator_; }
    tests::ServiceProcess& Service() { return *service_; }
    TuioBundles& Tuio() { return *tuio_; }
    std::string FrameSocket(int n) const { return install_.DeviceFolder() + "/frame" + std::to_string(n); }
    std::string Scratch(const std::string& name) const { return install_.File(name); }
    int ScanRate() const { return scanRate_; }

private:
    int scanRate_;
    tests::InstallCopy install_;
    std::unique_ptr<tests::EmulatorProcess> emulator_;
    std::unique_ptr<TuioBundles> tuio_;
    std::unique_ptr<tests::ServiceProcess> service_;
    bool ready_ = false;
};

// The first TUIO bundle after `scanAt` with a touch that the condition accepts; none (missed) when either
// the scan or the bundle never came. The sample is the time between the two.
std::optional<ArrivedBundle> Sample(LatencyResult& result, const std::optional<Clock::time_point>& scanAt,
                                    TuioBundles& tuio, const std::function<bool(const tests::TouchPoint&)>& carries) {
    if (!scanAt) {
        ++result.missed;
        return std::nullopt;
    }
    std::optional<ArrivedBundle> bundle = tuio.FirstAfter(
        *scanAt, [&](const TouchFrame& f) { return std::any_of(f.touches.begin(), f.touches.end(), carries); }, 1000);
    if (!bundle) {
        ++result.missed;
        return std::nullopt;
    }
    result.milliseconds.push_back(std::chrono::duration<double, std::milli>(bundle->at - *scanAt).count());
    return bundle;
}

// The touch's reported position moved from (x, y) towards (nx, ny) by at least this share of the step:
// the datagram reflects the scan that carried the move.
bool MovedToward(const tests::TouchPoint& t, double x, double y, double nx, double ny, double share) {
    const double dx = nx - x, dy = ny - y;
    return ((t.x - x) * dx + (t.y - y) * dy) / (dx * dx + dy * dy) >= share;
}

// The bundles after the move's scan that still showed the touch where it was, before the first that
// responded: dispatched on scan with one frame, one bundle per scan.
int HeldBundles(TuioBundles& tuio, Clock::time_point scanAt, Clock::time_point respondedAt) {
    int held = 0;
    for (const ArrivedBundle& bundle : tuio.Between(scanAt, respondedAt)) held += !bundle.frame.touches.empty();
    return held;
}

// The share of the step from (x, y) to (nx, ny) by which a touch's reported position went from a to b.
double StepShare(const tests::TouchPoint& a, const tests::TouchPoint& b, double x, double y, double nx, double ny) {
    const double dx = nx - x, dy = ny - y;
    return ((b.x - a.x) * dx + (b.y - a.y) * dy) / (dx * dx + dy * dy);
}

// For a held move: the last bundle before the move's scan and the first after it, with the one touch.
void NoteHeldStep(LatencyResult& result, TuioBundles& tuio, Clock::time_point scanAt, double x, double y, double nx,
                  double ny) {
    const std::vector<ArrivedBundle> before = tuio.Between(scanAt - std::chrono::milliseconds(50), scanAt);
    const std::vector<ArrivedBundle> after = tuio.Between(scanAt, scanAt + std::chrono::milliseconds(50));
    if (before.empty() || after.empty() || before.back().frame.touches.empty() || after.front().frame.touches.empty())
        return;
    const tests::TouchPoint finger{-1, static_cast<float>(x), static_cast<float>(y)};
    const tests::TouchPoint& was = before.back().frame.touches.front();
    const tests::TouchPoint& is = after.front().frame.touches.front();
    result.heldFirstStep.push_back(100 * StepShare(was, is, x, y, nx, ny));
    result.heldFromFinger.push_back(100 * StepShare(finger, is, x, y, nx, ny));
}

// The core library holds a touch younger than this many scans still when it moved less than 7 mm since
// the previous scan (its jitter freeze).
constexpr double kFreezeAgeScans = 200;

// A finger that jumps by 1.5 to 2.5 % of the screen's width (21 to 36 mm on a 65-inch frame) at random
// moments, within the tracker's jump limit, so that it stays one touch. Two figures per move: the first
// datagram whose position responds to it (5 % of the step), and the first that is half-way there (the
// core library reports a touch at the mean of its recent path, so this one includes the smoothing).
std::vector<LatencyResult> MeasureMoves(Bench& bench, ScanWatcher& scans, int samples, Dispatch mode) {
    LatencyResult responds{"", "move, first response", bench.ScanRate(), mode, {}, 0, {}, {}, {}};
    LatencyResult halfWay{"", "move, half-way", bench.ScanRate(), mode, {}, 0, {}, {}, {}};
    std::mt19937 random(3333);
    double x = 0.5, y = 0.5;
    const Clock::time_point putAt = Clock::now();
    bench.Emulator().Command("put 1 0.5 0.5");
    bench.Tuio().FirstAfter(
        Clock::now(), [](const TouchFrame& f) { return !f.touches.empty(); }, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the smoothed position has settled
    for (int i = 0; i < samples; ++i) {
        const double angle = std::uniform_real_distribution<>(0, 2 * M_PI)(random);
        const double step = std::uniform_real_distribution<>(0.015, 0.025)(random);
        double nx = x + step * std::cos(angle), ny = y + step * std::sin(angle);
        if (nx < 0.2 || nx > 0.8) nx = x - step * std::cos(angle);
        if (ny < 0.2 || ny > 0.8) ny = y - step * std::sin(angle);
        const Clock::time_point sent = Clock::now();
        bench.Emulator().Command("move 1 " + std::to_string(nx) + " " + std::to_string(ny));
        const std::optional<Clock::time_point> scanAt = scans.FirstChangeAfter(sent, 500);
        const std::optional<ArrivedBundle> first =
            Sample(responds, scanAt, bench.Tuio(),
                   [&](const tests::TouchPoint& t) { return MovedToward(t, x, y, nx, ny, 0.05); });
        Sample(halfWay, scanAt, bench.Tuio(),
               [&](const tests::TouchPoint& t) { return MovedToward(t, x, y, nx, ny, 0.5); });
        if (mode == Dispatch::Scan && first) {
            // One bundle per scan of the one frame: those between the move's scan and the response are
            // scans that the service turned into touches and published with the touch still where it was.
            const double ageScans = std::chrono::duration<double>(*scanAt - putAt).count() * bench.ScanRate();
            const int held = HeldBundles(bench.Tuio(), *scanAt, first->at);
            ++responds.heldBundles[ageScans < kFreezeAgeScans ? 0 : 1][held];
            if (held > 0) NoteHeldStep(responds, bench.Tuio(), *scanAt, x, y, nx, ny);
        }
        x = nx;
        y = ny;
        // Long enough for the smoothed position to arrive, at random moments against the 10 ms output.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(150, 200)(random)));
    }
    bench.Emulator().Command("lift all");
    return {responds, halfWay};
}

// A finger that touches down, rests 200 ms (a young touch for the core library) and then jumps as in
// MeasureMoves, once; lifted again before the next.
LatencyResult MeasureYoungMoves(Bench& bench, ScanWatcher& scans, int samples, Dispatch mode) {
    LatencyResult result{"", "move of a new touch, first response", bench.ScanRate(), mode, {}, 0, {}, {}, {}};
    std::mt19937 random(2222);
    for (int i = 0; i < samples; ++i) {
        const double x = std::uniform_real_distribution<>(0.3, 0.7)(random);
        const double y = std::uniform_real_distribution<>(0.3, 0.7)(random);
        const double angle = std::uniform_real_distribution<>(0, 2 * M_PI)(random);
        const double step = std::uniform_real_distribution<>(0.015, 0.025)(random);
        const double nx = x + step * std::cos(angle), ny = y + step * std::sin(angle);
        const Clock::time_point putAt = Clock::now();
        bench.Emulator().Command("put 3 " + std::to_string(x) + " " + std::to_string(y));
        bench.Tuio().FirstAfter(
            putAt,
            [&](const TouchFrame& f) {
                return std::any_of(f.touches.begin(), f.touches.end(),
                                   [&](const tests::TouchPoint& t) { return tests::Distance(t, x, y) < 0.02; });
            },
            1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Clock::time_point sent = Clock::now();
        bench.Emulator().Command("move 3 " + std::to_string(nx) + " " + std::to_string(ny));
        const std::optional<Clock::time_point> scanAt = scans.FirstChangeAfter(sent, 500);
        const std::optional<ArrivedBundle> first =
            Sample(result, scanAt, bench.Tuio(),
                   [&](const tests::TouchPoint& t) { return MovedToward(t, x, y, nx, ny, 0.05); });
        if (mode == Dispatch::Scan && first) {
            const double ageScans = std::chrono::duration<double>(*scanAt - putAt).count() * bench.ScanRate();
            ++result.heldBundles[ageScans < kFreezeAgeScans ? 0 : 1][HeldBundles(bench.Tuio(), *scanAt, first->at)];
        }
        bench.Emulator().Command("lift 3");
        bench.Tuio().FirstAfter(
            Clock::now(), [](const TouchFrame& f) { return f.touches.empty(); }, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(40, 90)(random)));
    }
    return result;
}

// A finger that touches down at a random place, and is lifted again once it was seen.
LatencyResult MeasureTouchDowns(Bench& bench, ScanWatcher& scans, int samples, Dispatch mode) {
    LatencyResult result{"", "touch-down", bench.ScanRate(), mode, {}, 0, {}, {}, {}};
    std::mt19937 random(3000);
    for (int i = 0; i < samples; ++i) {
        const double x = std::uniform_real_distribution<>(0.2, 0.8)(random);
        const double y = std::uniform_real_distribution<>(0.2, 0.8)(random);
        const Clock::time_point sent = Clock::now();
        bench.Emulator().Command("put 2 " + std::to_string(x) + " " + std::to_string(y));
        Sample(result, scans.FirstChangeAfter(sent, 500), bench.Tuio(),
               [&](const tests::TouchPoint& t) { return tests::Distance(t, x, y) < 0.02; });
        bench.Emulator().Command("lift 2");
        bench.Tuio().FirstAfter(
            Clock::now(), [](const TouchFrame& f) { return f.touches.empty(); }, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(40, 90)(random)));
    }
    return result;
}

// Scans that differ from their predecessor while nothing moves: each would make a sample start early.
long ChangesWhileStill(ScanWatcher& scans) {
    const long before = scans.Changes();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return scans.Changes() - before;
}

std::vector<LatencyResult> MeasureLatency(int scanRate, int samples, Dispatch mode, const std::string& profile) {
    Bench bench(1, scanRate, mode, profile);
    if (!bench.Ready()) return {};
    ScanWatcher scans(bench.FrameSocket(0));
    if (!scans.Connected()) {
        std::fprintf(stderr, "bench: cannot watch the frame's scans\n");
        return {};
    }
    bench.Emulator().Command("put 9 0.9 0.9");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long noise = ChangesWhileStill(scans);
    bench.Emulator().Command("lift 9");
    if (noise > 0) std::fprintf(stderr, "bench: %ld scans changed while nothing moved: figures are off\n", noise);
    std::vector<LatencyResult> results = MeasureMoves(bench, scans, samples, mode);
    results.push_back(MeasureTouchDowns(bench, scans, samples, mode));
    results.push_back(MeasureYoungMoves(bench, scans, std::max(1, samples / 4), mode));
    for (LatencyResult& r : results) r.profile = profile;
    return results;
}

CostResult MeasureCost(int frames, int scanRate, int seconds, Dispatch mode) {
    CostResult result;
    result.frames = frames;
    result.scanRate = scanRate;
    result.mode = mode;
    Bench bench(frames, scanRate, mode);
    if (!bench.Ready()) return result;
    for (int n = 0; n < frames; ++n) {
        const std::string file = bench.Scratch("glide" + std::to_string(n) + ".scenario");
        tests::WriteFile(file, tests::BackAndForthScenario(1, 0.2 + 0.15 * n, seconds + 10));
        bench.Emulator().Command("@" + std::to_string(n) + " scenario " + file);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Clock::time_point start = Clock::now();
    const std::map<std::string, long> waitsBefore = ThreadWaits(bench.Service().Pid());
    const tests::ProcessUsage serviceBefore = tests::ReadProcessUsage(bench.Service().Pid());
    const tests::ProcessUsage emulatorBefore = tests::ReadProcessUsage(bench.Emulator().Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const tests::ProcessUsage serviceAfter = tests::ReadProcessUsage(bench.Service().Pid());
    const std::map<std::string, long> waitsAfter = ThreadWaits(bench.Service().Pid());
    const tests::ProcessUsage emulatorAfter = tests::ReadProcessUsage(bench.Emulator().Pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    result.coreShare = 100 * (serviceAfter.cpuSeconds - serviceBefore.cpuSeconds) / elapsed;
    result.emulatorShare = 100 * (emulatorAfter.cpuSeconds - emulatorBefore.cpuSeconds) / elapsed;
    result.threads = serviceAfter.threads;
    result.voluntaryPerSecond = (serviceAfter.voluntarySwitches - serviceBefore.voluntarySwitches) / elapsed;
    result.involuntaryPerSecond = (serviceAfter.involuntarySwitches - serviceBefore.involuntarySwitches) / elapsed;
    result.residentKb = serviceAfter.residentKb;
    result.peakResidentKb = serviceAfter.peakResidentKb;
    const double scansInWindow = elapsed * frames * scanRate;
    for (const auto& [thread, waits] : waitsAfter) {
        auto before = waitsBefore.find(thread);
        if (before != waitsBefore.end())
            result.threadSwitchesPerScan.push_back((waits - before->second) / scansInWindow);
    }
    std::sort(result.threadSwitchesPerScan.rbegin(), result.threadSwitchesPerScan.rend());
    // Every frame was touching all along: the last bundle carries a touch in each frame's slot.
    std::optional<ArrivedBundle> last = bench.Tuio().FirstAfter(
        Clock::now() - std::chrono::milliseconds(50), [](const TouchFrame&) { return true; }, 500);
    if (last) {
        std::vector<int> slots;
        for (const tests::TouchPoint& touch : last->frame.touches) slots.push_back(touch.id / 48);
        std::sort(slots.begin(), slots.end());
        result.slotsTouching = static_cast<int>(std::unique(slots.begin(), slots.end()) - slots.begin());
    }
    return result;
}

const LatencyResult* Find(const std::vector<LatencyResult>& results, const std::string& profile,
                          const std::string& what, int rate, Dispatch mode) {
    for (const LatencyResult& r : results)
        if (r.profile == profile && r.what == what && r.scanRate == rate && r.mode == mode) return &r;
    return nullptr;
}

std::string Figures(const LatencyResult* r) {
    if (!r) return "- | - | - | -";
    const double most =
        r->milliseconds.empty() ? NAN : *std::max_element(r->milliseconds.begin(), r->milliseconds.end());
    return Fixed(Percentile(r->milliseconds, 0.5)) + " | " + Fixed(Percentile(r->milliseconds, 0.99)) + " | " +
           Fixed(most) + " | " + std::to_string(r->missed);
}

void PrintLatency(const std::vector<LatencyResult>& results, const std::vector<std::string>& profiles) {
    std::printf(
        "\n| Profile | Touch | Scan rate | Samples | Tick: median (ms) | p99 (ms) | max (ms) | missed | "
        "On scan: median (ms) | p99 (ms) | max (ms) | missed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& profile : profiles) {
        for (int rate : {100, 200}) {
            for (const char* what :
                 {"touch-down", "move, first response", "move, half-way", "move of a new touch, first response"}) {
                const LatencyResult* tick = Find(results, profile, what, rate, Dispatch::Tick);
                const LatencyResult* scan = Find(results, profile, what, rate, Dispatch::Scan);
                const size_t samples = tick ? tick->milliseconds.size() : scan ? scan->milliseconds.size() : 0;
                std::printf("| %s | %s | %d/s | %zu | %s | %s |\n", profile.c_str(), what, rate, samples,
                            Figures(tick).c_str(), Figures(scan).c_str());
            }
        }
    }
}

void PrintHeldScans(const std::vector<LatencyResult>& results, const std::string& profile) {
    std::printf("\nIn the %s profile:\n", profile.c_str());
    std::printf(
        "\n| Scan rate | Moves of | Touch's age at the move | Moves | First response with the move's own scan | "
        "one scan later | two or more |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int rate : {100, 200}) {
        for (const char* what : {"move, first response", "move of a new touch, first response"}) {
            const LatencyResult* r = Find(results, profile, what, rate, Dispatch::Scan);
            if (!r) continue;
            for (int old : {0, 1}) {
                const std::map<int, int>& held = r->heldBundles[old];
                int total = 0, later = 0;
                for (const auto& [bundles, count] : held) {
                    total += count;
                    if (bundles >= 2) later += count;
                }
                if (total == 0) continue;
                auto count = [&](int bundles) { return held.count(bundles) ? held.at(bundles) : 0; };
                std::printf("| %d/s | %s | %s | %d | %d | %d | %d |\n", rate,
                            r->what == "move, first response" ? "a resting finger" : "a new touch",
                            old ? "200 scans or more" : "under 200 scans", total, count(0), count(1), later);
            }
        }
    }
    for (int rate : {100, 200}) {
        const LatencyResult* r = Find(results, profile, "move, first response", rate, Dispatch::Scan);
        if (!r || r->heldFirstStep.empty()) continue;
        std::printf(
            "\nHeld moves at %d/s: the first bundle after the move's scan moved the touch by %s %% of the step "
            "(median; %s to %s) from the bundle before, which leaves it %s %% (median; %s to %s) of the step "
            "from the finger's old position.\n",
            rate, Fixed(Percentile(r->heldFirstStep, 0.5)).c_str(), Fixed(Percentile(r->heldFirstStep, 0)).c_str(),
            Fixed(Percentile(r->heldFirstStep, 1)).c_str(), Fixed(Percentile(r->heldFromFinger, 0.5)).c_str(),
            Fixed(Percentile(r->heldFromFinger, 0)).c_str(), Fixed(Percentile(r->heldFromFinger, 1)).c_str());
    }
}

void PrintCost(const std::vector<CostResult>& results, int seconds) {
    std::printf(
        "\n| Frames | Scan rate | Dispatch | Service CPU (%% of one core) | Emulator CPU (%%) | Threads | "
        "Context switches/s (voluntary + not) | Per scan | Resident (MB) | Peak resident (MB) | "
        "Frames touching at the end |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CostResult& r : results) {
        std::printf("| %d | %d/s | %s | %s | %s | %d | %s + %s | %s | %s | %s | %d |\n", r.frames, r.scanRate,
                    Name(r.mode), Fixed(r.coreShare).c_str(), Fixed(r.emulatorShare).c_str(), r.threads,
                    Fixed(r.voluntaryPerSecond).c_str(), Fixed(r.involuntaryPerSecond).c_str(),
                    Fixed(r.SwitchesPerScan()).c_str(), Fixed(r.residentKb / 1024.0).c_str(),
                    Fixed(r.peakResidentKb / 1024.0).c_str(), r.slotsTouching);
    }
    std::printf(
        "\n(CPU over %d s with every finger gliding; threads and resident memory at the end of the window;\n"
        "context switches of the service's threads, per second and per scan of all frames.)\n",
        seconds);
    std::printf("\nWaits (voluntary context switches) per scan, thread by thread, most first:\n\n");
    for (const CostResult& r : results) {
        std::string threads;
        for (double perScan : r.threadSwitchesPerScan) threads += (threads.empty() ? "" : ", ") + Fixed2(perScan);
        std::printf("- %d frame(s), dispatch on %s: %s\n", r.frames, Name(r.mode), threads.c_str());
    }
}

// Every sample, one a line: "MODE RATE WHAT MILLISECONDS PROFILE", WHAT without blanks.
bool WriteSamples(const std::string& file, const std::vector<LatencyResult>& results) {
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return false;
    std::fprintf(out, "# mode rate what milliseconds profile\n");
    for (const LatencyResult& r : results) {
        std::string what = r.what;
        what.erase(std::remove(what.begin(), what.end(), ','), what.end());
        std::replace(what.begin(), what.end(), ' ', '-');
        for (double ms : r.milliseconds)
            std::fprintf(out, "%s %d %s %.3f %s\n", Name(r.mode), r.scanRate, what.c_str(), ms, r.profile.c_str());
    }
    return std::fclose(out) == 0;
}

int Run(const Options& options) {
    double load[3] = {};
    getloadavg(load, 3);
    const double loadAtStart = load[0];
    std::vector<LatencyResult> latency;
    for (const std::string& profile : options.profiles) {
        for (Dispatch mode : {Dispatch::Tick, Dispatch::Scan}) {
            for (int scanRate : {100, 200}) {
                if (options.part == "cost") break;
                std::fprintf(stderr, "bench: latency at %d scans per second, dispatch on %s, %s profile...\n",
                             scanRate, Name(mode), profile.c_str());
                for (LatencyResult& result : MeasureLatency(scanRate, options.samples, mode, profile))
                    latency.push_back(std::move(result));
            }
        }
    }
    std::vector<CostResult> cost;
    for (Dispatch mode : {Dispatch::Tick, Dispatch::Scan}) {
        for (int frames : {1, 5}) {
            if (options.part == "latency") break;
            std::fprintf(stderr, "bench: cost of %d frame(s) at 200 scans per second, dispatch on %s...\n", frames,
                         Name(mode));
            cost.push_back(MeasureCost(frames, 200, options.costSeconds, mode));
        }
    }
    getloadavg(load, 3);
    std::printf("SkyPlateLatencyBench on %ld cores, load average %.2f at the start, %.2f at the end\n",
                sysconf(_SC_NPROCESSORS_ONLN), loadAtStart, load[0]);
    PrintLatency(latency, options.profiles);
    for (const std::string& profile : options.profiles) PrintHeldScans(latency, profile);
    PrintCost(cost, options.costSeconds);
    bool complete = latency.size() == (options.part == "cost" ? 0u : 16u * options.profiles.size());
    for (const CostResult& r : cost) complete = complete && r.slotsTouching == r.frames;
    if (!options.dataFile.empty() && !WriteSamples(options.dataFile, latency)) {
        std::fprintf(stderr, "bench: cannot write %s\n", options.dataFile.c_str());
        complete = false;
    }
    return complete ? 0 : 1;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--data" && i + 1 < argc) {
            options.dataFile = argv[++i];
            continue;
        }
        if (option == "--profile" && i + 1 < argc &&
            (std::string(argv[i + 1]) == "classic" || std::string(argv[i + 1]) == "responsive")) {
            options.profiles = {argv[++i]};
            continue;
        }
        if (option == "--part" && i + 1 < argc &&
            (std::string(argv[i + 1]) == "latency" || std::string(argv[i + 1]) == "cost")) {
            options.part = argv[++i];
            continue;
        }
        int* target = option == "--samples" ? &options.samples : option == "--seconds" ? &options.costSeconds : nullptr;
        if (!target || i + 1 >= argc) return false;
        char* end = nullptr;
        const long value = std::strtol(argv[++i], &end, 10);
        if (*end != '\0' || value < 1 || value > 100000) return false;
        *target = static_cast<int>(value);
    }
    return true;
}

}  // namespace
}  // namespace skyplate::latency

int main(int argc, char** argv) {
    skyplate::latency::Options options;
    if (!skyplate::latency::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--samples N] [--seconds N] [--data FILE] [--part latency|cost] "
                     "[--profile classic|responsive]\n", argv[0]);
        return 2;
    }
    // Before any thread: the namespace is the calling thread's, and the children inherit it.
    if (!skyplate::latency::EnterOwnNetworkNamespace())
        std::fprintf(stderr, "bench: no network namespace of its own (not root?): the ports must be free here\n");
    return skyplate::latency::Run(options);
}
