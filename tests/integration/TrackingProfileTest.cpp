// The tracking profile key through the whole service: the drawing part of the demonstration scenario
// (two fingers drawing zigzags at 380 to 450 mm/s on an emulated 65-inch frame) played once with the
// classic profile and once with "Configuration:TrackingProfile" set to responsive. While it plays, the
// test asks the emulator where its fingers are and reads the XML touch stream, both stamped with this
// process's clock: the distance between a reported touch and its finger at the moment the touch arrives
// is the lag a user sees (the service's 10 ms dispatch included). TUIO through oscdump must carry the
// same two identifiers and nothing else.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

constexpr double kWidthMm = 1439.0, kHeightMm = 809.0;  // the 65-inch 16:9 frame

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The scenario lines before the pinch: the two fingers drawing.
std::string DrawingPart() {
    std::ifstream file(SKYPLATE_DEMO_SCENARIO);
    std::string line, text;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long time = -1;
        if (fields >> time && time >= 3600) break;
        text += line + "\n";
    }
    return text;
}

struct FingerSample {
    double time;
    double x, y;
};

// "ok COUNT ID:X:Y:MM..." of the emulator's fingers command, stamped with the time it arrived.
void ParseFingers(const std::string& reply, double time, std::vector<std::vector<FingerSample>>& samples) {
    std::istringstream words(reply);
    std::string word;
    words >> word >> word;  // "ok" and the count
    while (words >> word) {
        int id = 0;
        double x = 0, y = 0, mm = 0;
        if (std::sscanf(word.c_str(), "%d:%lf:%lf:%lf", &id, &x, &y, &mm) == 4 && id >= 1 && id <= 2)
            samples[id - 1].push_back({time, x, y});
    }
}

// Where a finger was at `time`, between the samples around it; false outside them.
bool FingerAt(const std::vector<FingerSample>& samples, double time, double& x, double& y) {
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].time < time) continue;
        const FingerSample &a = samples[i - 1], &b = samples[i];
        if (a.time > time) return false;
        const double f = b.time > a.time ? (time - a.time) / (b.time - a.time) : 0.0;
        x = a.x + f * (b.x - a.x);
        y = a.y + f * (b.y - a.y);
        return true;
    }
    return false;
}

class TrackingProfileKey : public ServiceWithFrames {
protected:
    // One run of the service with the given configuration file: the mean distance in millimetres between
    // each reported touch and the nearer finger where it was when the touch arrived, while both move.
    double DrawingLagMm(const std::string& configuration) {
        WriteFile(install_.File("Data/Configuration.xml"), configuration);
        // The previous run's process record goes first: it unlinks the notify socket's path, which the
        // next run binds again.
        service_.reset();
        stopped_ = false;
        StartService();
        EXPECT_TRUE(WaitForFrames(FrameIdentifiers(1))) << service_->DescribeEnd();
        LetFramesSettle(1);
        OscdumpReader oscdump;
        EXPECT_TRUE(oscdump.WaitForFirstBundle()) << "oscdump (liblo-tools) receives nothing on UDP 3333";
        XmlStreamClient stream;
        EXPECT_TRUE(stream.Connected());

        Emulate("scenario " + install_.File("drawing.scenario"));
        std::future<std::string> played = std::async(std::launch::async, [&] { return emulator_->Command("wait 30"); });
        std::vector<std::vector<FingerSample>> fingers(2);
        std::vector<double> arrivals;  // per XML frame
        while (played.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            ParseFingers(emulator_->Command("fingers", 1000), Now(), fingers);
            stream.Poll(1);
            arrivals.resize(stream.Frames().size(), Now());
        }
        EXPECT_EQ(played.get(), "ok");
        usleep(300 * 1000);  // the lift-off and oscdump's last lines
        EXPECT_EQ(TracksById(oscdump.Frames()).size(), 2u)
            << "each finger keeps one identifier over TUIO, and nothing else is reported";
        StopService();

        double sum = 0;
        int counted = 0;
        for (size_t f = 0; f < stream.Frames().size(); ++f) {
            for (const TouchPoint& touch : stream.Frames()[f].touches) {
                double nearest = INFINITY;
                for (const auto& samples : fingers) {
                    double x = 0, y = 0, before = 0, beforeY = 0;
                    if (!FingerAt(samples, arrivals[f], x, y) ||
                        !FingerAt(samples, arrivals[f] - 30.0, before, beforeY))
                        continue;
                    if (std::hypot((x - before) * kWidthMm, (y - beforeY) * kHeightMm) < 5.0) continue;  // not moving
                    nearest = std::fmin(nearest, std::hypot((touch.x - x) * kWidthMm, (touch.y - y) * kHeightMm));
                }
                if (std::isfinite(nearest)) sum += nearest, ++counted;
            }
        }
        EXPECT_GT(counted, 200) << "touches of moving fingers: about 270 dispatches of two fingers";
        return counted ? sum / counted : INFINITY;
    }
};

TEST_F(TrackingProfileKey, ResponsiveProfileFollowsTheDrawingFingersCloserThanTheClassicOne) {
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"preset=E65-7"}));
    const std::string drawing = DrawingPart();
    ASSERT_NE(drawing.find("glide"), std::string::npos) << SKYPLATE_DEMO_SCENARIO;
    WriteFile(install_.File("drawing.scenario"), drawing);

    const double classic = DrawingLagMm("<Configuration><Version>2.0.0.0</Version></Configuration>\n");
    ASSERT_FALSE(HasFailure());
    const double responsive = DrawingLagMm(
        "<Configuration><Version>2.0.0.0</Version><TrackingProfile>responsive</TrackingProfile></Configuration>\n");
    ASSERT_FALSE(HasFailure());
    std::printf("drawing lag behind the moving fingers: classic %.1f mm, responsive %.1f mm\n", classic, responsive);
    // Both figures include the way from scan to stream (the dispatch period and, on a busy machine, the
    // scheduler), which adds the same to each; the path mean's own lag (15 to 20 mm at this speed on the
    // beam model) is what the responsive profile takes away.
    EXPECT_LT(responsive, classic - 10.0) << "classic " << classic << " mm, responsive " << responsive << " mm";
}

}  // namespace
}  // namespace skyplate::integration
