// The strict TUIO client must itself catch what it is there to catch: each case breaks one rule.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osc/OscOutboundPacketStream.h"
#include "tests/support/TuioChecker.h"

namespace skyplate::tests {
namespace {

// One set message: its session, position and velocity.
struct Set {
    int session;
    float x, y, vx, vy;
};

// A /tuio/2Dcur bundle of one source ("" for none).
std::string Bundle(const std::string& source, const std::vector<int>& alive, const std::vector<Set>& sets, int fseq,
                   bool withFseq = true) {
    char buffer[4096];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginBundleImmediate;
    // The source message, when there is one, comes before alive.
    if (!source.empty()) stream << osc::BeginMessage("/tuio/2Dcur") << "source" << source.c_str() << osc::EndMessage;
    stream << osc::BeginMessage("/tuio/2Dcur") << "alive";
    for (int session : alive) stream << static_cast<osc::int32>(session);
    stream << osc::EndMessage;
    // The acceleration is always sent as 0.
    for (const Set& s : sets)
        stream << osc::BeginMessage("/tuio/2Dcur") << "set" << static_cast<osc::int32>(s.session) << s.x << s.y << s.vx
               << s.vy << 0.0f << osc::EndMessage;
    // With withFseq false the bundle ends without its fseq, which the "no fseq" case needs.
    if (withFseq)
        stream << osc::BeginMessage("/tuio/2Dcur") << "fseq" << static_cast<osc::int32>(fseq) << osc::EndMessage;
    stream << osc::EndBundle;
    // The bundle bytes contain zero bytes, so they are copied by size and not as a C string.
    return std::string(stream.Data(), stream.Size());
}

// The errors, one per line, so that a case can search for a substring and print them all when it
// fails.
std::string Errors(const TuioChecker& checker) {
    std::string text;
    for (const std::string& error : checker.Errors()) text += error + "\n";
    return text;
}

TEST(TuioCheckerTest, EachBrokenRuleIsAnError) {
    struct Case {
        const char* name;
        std::vector<std::string> datagrams;
        const char* error;  // nullptr: none
    };
    std::string badPadding = Bundle("a", {}, {}, 1);
    // At +5 is the string's terminator and at +6 its first pad byte: writing there leaves "alive"
    // readable and spoils only the padding.
    badPadding[badPadding.find("alive") + 6] = 'x';  // "alive" is followed by two zero bytes
    // Session 1 with its set and fseq 1: the valid start that several cases build on.
    const std::string good1 = Bundle("a", {1}, {{1, 0.5f, 0.5f, 0, 0}}, 1);
    // Each case lists the datagrams to feed, in order, and a substring that must appear among the
    // errors.
    const Case cases[] = {
        {"valid", {good1, Bundle("a", {1}, {}, 2), Bundle("a", {}, {}, 3)}, nullptr},
        {"size", {good1.substr(0, good1.size() - 2)}, "packet size is no multiple of 4"},
        {"padding", {badPadding}, "padding is not zero"},
        {"no fseq", {Bundle("a", {}, {}, 1, false)}, "exactly one alive and one fseq"},
        {"set not alive", {Bundle("a", {}, {{4, 0.5f, 0.5f, 0, 0}}, 1)}, "not in alive"},
        {"fseq back", {good1, Bundle("a", {1}, {}, 1)}, "fseq 1 after 1"},
        {"new session without set", {Bundle("a", {2}, {}, 1)}, "without its set"},
        {"two sets", {Bundle("a", {1}, {{1, 0.5f, 0.5f, 0, 0}, {1, 0.5f, 0.5f, 0, 0}}, 1)}, "two sets"},
        {"came back", {good1, Bundle("a", {}, {}, 2), Bundle("a", {1}, {{1, 0.5f, 0.5f, 0, 0}}, 3)}, "came back"},
        {"two sources", {good1, Bundle("b", {1}, {{1, 0.5f, 0.5f, 0, 0}}, 1)}, "also in \"a\""},
    };
    // Each case gets a fresh checker, so one case's state cannot raise errors in another.
    for (const Case& c : cases) {
        TuioChecker checker(true);
        // The arrival times are 0, 10 ms, 20 ms and so on.
        for (size_t i = 0; i < c.datagrams.size(); ++i) checker.Feed(c.datagrams[i], static_cast<int64_t>(i) * 10000);
        if (!c.error)
            EXPECT_EQ(Errors(checker), "") << c.name;
        else
            EXPECT_NE(Errors(checker).find(c.error), std::string::npos) << c.name << ": " << Errors(checker);
    }
    // The classic profile reuses identifiers: no rule against it there.
    TuioChecker classic(false);
    // Only the "came back" datagrams are fed here: in the standard profile they give an error, in
    // the classic profile none.
    for (const Case& c : cases)
        if (std::string(c.name) == "came back")
            for (size_t i = 0; i < c.datagrams.size(); ++i) classic.Feed(c.datagrams[i], static_cast<int64_t>(i));
    EXPECT_EQ(Errors(classic), "");
}

TEST(TuioCheckerTest, VelocitiesMustAgreeWithTheMotion) {
    // A touch gliding at 1.0 per second in x, one bundle every 10 ms, reported right and 20 % off.
    for (float reported : {1.0f, 1.2f}) {
        TuioChecker checker(true);
        // Makes 61 bundles over 0 to 600 ms, with x going from 0.1 to 0.7 in steps of 0.01 every
        // 10 ms, so the true speed is 1.0 per second.
        for (int k = 0; k <= 60; ++k) {
            const float x = 0.1f + 0.01f * static_cast<float>(k);
            // The first set reports zero velocity, as a new touch would; fseq is k + 1 so that it
            // grows from 1.
            checker.Feed(Bundle("a", {1}, {{1, x, 0.5f, k == 0 ? 0.0f : reported, 0}}, k + 1),
                         static_cast<int64_t>(k) * 10000);
        }
        // Each 200 ms window covers 0.2 of steady motion, well above 0.03, so many windows must
        // qualify.
        EXPECT_GT(checker.CheckVelocities(200000, 0.03), 10u);
        // Only the 1.0 report may pass: with 1.2 the velocity sum is 20 % above the displacement,
        // beyond the default 10 % tolerance.
        EXPECT_EQ(checker.Errors().empty(), reported == 1.0f) << reported << ": " << Errors(checker);
    }
}

}  // namespace
}  // namespace skyplate::tests
