// The tracking profile key through the whole service: the drawing part of the demonstration scenario
// (two fingers drawing zigzags at about 450 mm/s on an emulated 65-inch frame) played once with the
// classic profile and once with "Configuration:TrackingProfile" set to responsive, received over TUIO.
// A reported track that lags behind the finger cuts the zigzag's corners: how close each track comes
// to the corners it turns at measures the lag without a common clock between emulator and receiver.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

// The inner corners of the two zigzags, in the scenario's screen units.
const double kCorners[2][3][2] = {{{0.35, 0.40}, {0.55, 0.25}, {0.75, 0.40}},
                                  {{0.35, 0.60}, {0.55, 0.75}, {0.75, 0.60}}};
constexpr double kWidthMm = 1439.0, kHeightMm = 809.0;  // the 65-inch 16:9 frame

double DistanceMm(const TouchPoint& p, double x, double y) {
    return std::hypot((p.x - x) * kWidthMm, (p.y - y) * kHeightMm);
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

class TrackingProfileKey : public ServiceWithFrames {
protected:
    // One run of the service with the given configuration file; the mean closest approach to the
    // zigzags' corners, in millimetres.
    double CornerApproachMm(const std::string& configuration) {
        WriteFile(install_.File("Data/Configuration.xml"), configuration);
        stopped_ = false;
        StartService();
        EXPECT_TRUE(rpc_->WaitForFrames(FrameIdentifiers(1))) << service_->DescribeEnd();
        LetFramesSettle(1);
        OscdumpTrace oscdump(install_.Path());
        EXPECT_TRUE(oscdump.WaitForFirstBundle()) << "oscdump (liblo-tools) receives nothing on UDP 3333";
        Emulate("scenario " + install_.File("drawing.scenario"));
        EXPECT_EQ(emulator_->Command("wait 30"), "ok");
        usleep(300 * 1000);  // the lift-off and oscdump's last lines
        const auto tracks = TracksById(oscdump.Frames());
        StopService();
        EXPECT_EQ(tracks.size(), 2u) << "each finger keeps one identifier, and nothing else is reported";
        double sum = 0;
        int corners = 0;
        for (const auto& zigzag : kCorners) {
            for (const auto& corner : zigzag) {
                double closest = INFINITY;
                for (const auto& [id, track] : tracks)
                    for (const TouchPoint& p : track) closest = std::fmin(closest, DistanceMm(p, corner[0], corner[1]));
                sum += closest;
                ++corners;
            }
        }
        return sum / corners;
    }
};

TEST_F(TrackingProfileKey, ResponsiveProfileFollowsTheDrawingFingersCloserThanTheClassicOne) {
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"preset=E65-7"}));
    const std::string drawing = DrawingPart();
    ASSERT_NE(drawing.find("glide"), std::string::npos) << SKYPLATE_DEMO_SCENARIO;
    WriteFile(install_.File("drawing.scenario"), drawing);

    const double classic = CornerApproachMm("<Configuration><Version>2.0.0.0</Version></Configuration>\n");
    ASSERT_FALSE(HasFailure());
    const double responsive = CornerApproachMm(
        "<Configuration><Version>2.0.0.0</Version><TrackingProfile>responsive</TrackingProfile></Configuration>\n");
    ASSERT_FALSE(HasFailure());
    RecordProperty("classic_corner_mm", std::to_string(classic));
    RecordProperty("responsive_corner_mm", std::to_string(responsive));
    std::printf("closest approach to the zigzag corners: classic %.1f mm, responsive %.1f mm\n", classic, responsive);
    EXPECT_LT(responsive, classic / 2) << "classic " << classic << " mm, responsive " << responsive << " mm";
    EXPECT_LT(responsive, 8.0);
}

}  // namespace
}  // namespace skyplate::integration
