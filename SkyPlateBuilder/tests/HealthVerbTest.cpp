// "SkyPlateBuilder /Health" against the service program with an emulated frame that has a covered strip
// of receivers, dead LEDs and a lower scan rate: the findings name exactly those LEDs, a dead LED is told
// apart from a learned-blocked one, and the scan rate follows the frame's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/integration/ServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace skyplate::integration {
namespace {

class HealthVerb : public ServiceWithFrames {
protected:
    // The builder's output for "/Health" with these options; its exit code must be 1.
    std::string Health(const Strings& options = {}) {
        Strings argv = {SKYPLATE_BUILDER_PROGRAM, "/Health"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::remove(install_.File("health.out").c_str());  // the child process appends
        ChildProcess builder(argv, {}, install_.File("health.out"), install_.File("health.err"));
        EXPECT_EQ(builder.Wait(10000).value_or(-1), 1) << ReadFile(install_.File("health.err"));
        return ReadFile(install_.File("health.out"));
    }

    static double ScanRate(const std::string& json) {
        const std::string key = "\"scans_per_second\":";
        const size_t at = json.find(key);
        return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size());
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

TEST_F(HealthVerb, NamesTheCoveredAndDeadLedsOnlyAndFollowsTheScanRate) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"cover=x:100-104,dead=x:40+y:7,rate=50"}));
    LetFramesSettle(1, 150);  // background learning samples from scan 102 on

    const std::string json = Health({"--json"});
    EXPECT_NE(json.find("{\"state\":\"dead\",\"row\":\"x\",\"edge\":\"bottom\",\"positions\":[40]}"),
              std::string::npos) << json;
    EXPECT_NE(json.find("{\"state\":\"dead\",\"row\":\"y\",\"edge\":\"left\",\"positions\":[7]}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"state\":\"learned-blocked\",\"row\":\"x\",\"edge\":\"top\","
                        "\"positions\":[100,101,102,103,104]}"),
              std::string::npos) << json;
    EXPECT_EQ(Count(json, "\"state\":"), 3u) << "no other LED is named: " << json;
    EXPECT_NEAR(ScanRate(json), 50, 5) << json;

    const std::string text = Health();
    EXPECT_NE(text.find("5 receivers on the top edge blocked for good (masked) - clean the bezel there"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Frame " + FrameIdentifier(0)), std::string::npos) << text;

    Emulate("set rate=25 cover=none");
    ASSERT_TRUE(WaitUntil([&] { return std::abs(ScanRate(Health({"--json"})) - 25) <= 3; }, 5000))
        << Health({"--json"});
}

TEST_F(HealthVerb, RefusesUnknownOptionsAndAnAbsentService) {
    ChildProcess alone({SKYPLATE_BUILDER_PROGRAM, "/Health"}, {}, install_.File("out"), install_.File("err"));
    EXPECT_EQ(alone.Wait(10000).value_or(-1), 0) << "no service: nothing to report";
    ChildProcess bad({SKYPLATE_BUILDER_PROGRAM, "/Health", "--xml"}, {}, install_.File("out"), install_.File("err"));
    EXPECT_EQ(bad.Wait(10000).value_or(-1), 0);
}

}  // namespace
}  // namespace skyplate::integration
