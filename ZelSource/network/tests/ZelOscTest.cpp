// The OSC object model: argument reading with its conversions and diagnostics, and what the sender puts
// on the wire, read back with oscpack's own parser.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ZelSource/network/ZelOscBundle.h"
#include "ZelSource/network/ZelOscMessage.h"
#include "ZelSource/network/ZelOscSender.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "osc/OscReceivedElements.h"

namespace ZelSource {
namespace {

using skyplate::tests::OutputCapture;
using testing::DatagramSink;

// The reading tests index this message's three arguments: int32 7 at 0, float -2.75 at 1 and
// string "set" at 2. Index 3 is the first index past the end.
ZelOscMessage SampleMessage() {
    ZelOscMessage message;
    message.SetAddress("/tuio/2Dcur");
    message.AddIntArg(7);
    message.AddFloatArg(-2.75f);
    message.AddStringArg("set");
    return message;
}

// This is the exact line GetArgType logs for index 3. The readers' expected logs below repeat it
// two or three times before their own error, so any change in how often a reader asks for the type
// of a missing index changes the captured text.
const char* const kOutOfBounds = "ZelOscMessage::getArgType: index 3 out of bounds\n";

// An empty ZelOscArg reports type 0, named "none". GetArgType returns 6 for an index past either
// end and logs one line per call. One capture collects both lines, in call order.
TEST(ZelOscMessageTest, TypesOfTheArgumentKinds) {
    const ZelOscMessage message = SampleMessage();
    ASSERT_EQ(message.GetNumArgs(), 3);
    EXPECT_EQ(message.GetArg(0).GetTypeName(), "int32");
    EXPECT_EQ(message.GetArg(1).GetTypeName(), "float");
    EXPECT_EQ(message.GetArg(2).GetTypeName(), "string");
    EXPECT_EQ(ZelOscArg().GetType(), 0);
    EXPECT_EQ(ZelOscArg().GetTypeName(), "none");
    OutputCapture log;
    EXPECT_EQ(message.GetArgType(3), 6);
    EXPECT_EQ(message.GetArgType(-1), 6);
    EXPECT_EQ(log.Finish(), std::string(kOutOfBounds) + "ZelOscMessage::getArgType: index -1 out of bounds\n");
}

// Each row names the index to read, the value as std::to_string prints it (or the string itself),
// and the exact text the read must write to the captured output, empty when it must write nothing.
struct Reading {
    int index;
    std::string expected;  // the result, printed
    std::string diagnostics;
};

// The float -2.75 reads as -2, so the conversion cuts toward zero; rounding down would give -3.
// The string and the missing index both give 0 with an error line.
TEST(ZelOscMessageTest, ReadAsInt32) {
    const ZelOscMessage message = SampleMessage();
    const Reading cases[] = {
        {0, "7", ""},
        {1, "-2", "ZelOscMessage:getArgAsInt32: warning: converting int32 to float for argument 1\n"},
        {2, "0", "ZelOscMessage:getArgAsInt32: error: argument 2 is not a number\n"},
        {3, "0",
         std::string(kOutOfBounds) + kOutOfBounds + "ZelOscMessage:getArgAsInt32: error: argument 3 is not a number\n"},
    };
    // Each row gets its own capture, so one read's diagnostics cannot leak into the next row. The
    // index goes into the failure message so that the failing row can be identified.
    for (const Reading& reading : cases) {
        OutputCapture log;
        const int32_t value = message.GetArgAsInt32(reading.index);
        EXPECT_EQ(log.Finish(), reading.diagnostics) << "index " << reading.index;
        EXPECT_EQ(std::to_string(value), reading.expected) << "index " << reading.index;
    }
}

// The int 7 reads as 7 with a warning. std::to_string prints six decimals, which is why 7 appears
// as "7.000000".
TEST(ZelOscMessageTest, ReadAsFloat) {
    const ZelOscMessage message = SampleMessage();
    const Reading cases[] = {
        {0, "7.000000", "ZelOscMessage:getArgAsFloat: warning: converting float to int32 for argument 0\n"},
        {1, "-2.750000", ""},
        {2, "0.000000", "ZelOscMessage:getArgAsFloat: error: argument 2 is not a number\n"},
        {3, "0.000000",
         std::string(kOutOfBounds) + kOutOfBounds + "ZelOscMessage:getArgAsFloat: error: argument 3 is not a number\n"},
    };
    for (const Reading& reading : cases) {
        OutputCapture log;
        const float value = message.GetArgAsFloat(reading.index);
        EXPECT_EQ(log.Finish(), reading.diagnostics) << "index " << reading.index;
        EXPECT_EQ(std::to_string(value), reading.expected) << "index " << reading.index;
    }
}

// Numbers convert to text with a warning, and -2.75 comes out as "-2.750000". The missing index
// yields an empty string after three bounds lines and a "not a string" error.
TEST(ZelOscMessageTest, ReadAsString) {
    const ZelOscMessage message = SampleMessage();
    const Reading cases[] = {
        {0, "7", "ZelOscMessage:getArgAsString: warning: converting int32 to string for argument 0\n"},
        {1, "-2.750000", "ZelOscMessage:getArgAsString: warning: converting float to string for argument 1\n"},
        {2, "set", ""},
        {3, "",
         std::string(kOutOfBounds) + kOutOfBounds + kOutOfBounds +
             "ZelOscMessage:getArgAsString: error: argument 3 is not a string\n"},
    };
    for (const Reading& reading : cases) {
        OutputCapture log;
        const std::string value = message.GetArgAsString(reading.index);
        EXPECT_EQ(log.Finish(), reading.diagnostics) << "index " << reading.index;
        EXPECT_EQ(value, reading.expected) << "index " << reading.index;
    }
}

// Floats out of int32 range clamp to the nearer limit: 1e20 gives INT32_MAX and -1e20 gives
// INT32_MIN. NaN gives 0.
TEST(ZelOscMessageTest, FloatsBeyondInt32ReadAsTheNearestEnd) {
    ZelOscMessage message;
    message.AddFloatArg(1e20f);
    message.AddFloatArg(-1e20f);
    message.AddFloatArg(std::nanf(""));
    // The capture only keeps the conversion warnings out of the test output; their text is not
    // checked here.
    OutputCapture log;
    EXPECT_EQ(message.GetArgAsInt32(0), INT32_MAX);
    EXPECT_EQ(message.GetArgAsInt32(1), INT32_MIN);
    EXPECT_EQ(message.GetArgAsInt32(2), 0);
}

// The copy keeps its own address and arguments. Clearing the original empties both of them there,
// and the copy still reads "set" at index 2.
TEST(ZelOscMessageTest, CopiesOwnTheirArgumentsAndClearEmpties) {
    ZelOscMessage message = SampleMessage();
    ZelOscMessage copy = message;
    message.Clear();
    EXPECT_EQ(message.GetNumArgs(), 0);
    EXPECT_EQ(message.GetAddress(), "");
    EXPECT_EQ(copy.GetAddress(), "/tuio/2Dcur");
    EXPECT_EQ(copy.GetArgAsString(2), "set");
}

// The message is added before the nested bundle, yet the parsed datagram holds the nested bundle
// as element 0 and the message as element 1.
TEST(ZelOscSenderTest, BundleGoesOutAsOneDatagramNestedBundlesFirst) {
    DatagramSink sink;
    ZelOscSender sender("127.0.0.1", sink.Port());

    ZelOscBundle nested;
    ZelOscMessage inner;
    inner.SetAddress("/inner");
    inner.AddIntArg(1);
    nested.AddMessage(inner);
    ZelOscBundle bundle;
    bundle.AddMessage(SampleMessage());
    bundle.AddBundle(nested);
    sender.SendBundle(bundle);

    const std::string datagram = sink.Receive();
    ASSERT_FALSE(datagram.empty());
    // oscpack's own parser reads the bytes, so the check does not rely on the sender's encoding
    // code. The size is cast to oscpack's element size type.
    osc::ReceivedPacket packet(datagram.data(), static_cast<osc::osc_bundle_element_size_t>(datagram.size()));
    ASSERT_TRUE(packet.IsBundle());
    osc::ReceivedBundle received(packet);
    EXPECT_EQ(received.TimeTag(), 1u);  // at once
    ASSERT_EQ(received.ElementCount(), 2u);
    auto element = received.ElementsBegin();
    ASSERT_TRUE(element->IsBundle());
    osc::ReceivedBundle receivedNested(*element);
    EXPECT_STREQ(osc::ReceivedMessage(*receivedNested.ElementsBegin()).AddressPattern(), "/inner");
    ++element;
    osc::ReceivedMessage message(*element);
    EXPECT_STREQ(message.AddressPattern(), "/tuio/2Dcur");
    // The type tags "ifs" show that the argument kinds keep their order: int32, float, string.
    EXPECT_STREQ(message.TypeTags(), "ifs");
    auto args = message.ArgumentsBegin();
    EXPECT_EQ((args++)->AsInt32(), 7);
    EXPECT_EQ((args++)->AsFloat(), -2.75f);
    EXPECT_STREQ((args++)->AsString(), "set");
}

// The sink is created on the heap and deleted, which frees its port before the sender connects.
// Sending three times also covers the later sends, because on a connected datagram socket those
// can report a refusal left by an earlier datagram.
TEST(ZelOscSenderTest, SendingToNobodyIsSilent) {
    DatagramSink* sink = new DatagramSink;
    const int port = sink->Port();
    delete sink;  // nobody listens there now
    ZelOscSender sender("127.0.0.1", port);
    ZelOscBundle bundle;
    bundle.AddMessage(SampleMessage());
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(sender.SendBundle(bundle));
}

// Port 70000 is above 65535. The constructor must throw runtime_error with exactly this text,
// trailing newline included; FAIL runs only if nothing was thrown.
TEST(ZelOscSenderTest, ImpossibleDestinationRaisesTheConnectError) {
    try {
        ZelOscSender sender("127.0.0.1", 70000);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unable to connect udp socket\n");
    }
}

}  // namespace
}  // namespace ZelSource
