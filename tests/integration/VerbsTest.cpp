// The service program's administration verbs against emulated frames: "/GetVChip" reads the first
// frame's firmware version, "/DeviceCommand" runs one device command described in Data/Message.xml.
// Both open the frames themselves, so they also work beside the running service, which holds the same
// frames: an administrator runs them while touches flow.
#include "Protocol/ByteCodec.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/SoftwareModeBlock.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

using namespace skyplate::protocol;

class Verbs : public ServiceWithFrames {
protected:
    // The verb's exit code, as an administrator runs it; its messages go into the failure text.
    int RunVerb(const Strings& arguments) {
        const InstallCopy::VerbResult verb = install_.RunVerb(arguments);
        lastVerbErr_ = verb.err;
        return verb.exitCode;
    }

    std::string MessagePath() const { return install_.File("Data/Message.xml"); }
    // The text of the first element of that name in Message.xml.
    std::string MessageValue(const std::string& element) const {
        const std::string xml = ReadFile(MessagePath());
        const size_t start = xml.find("<" + element + ">");
        if (start == std::string::npos) return "(missing)";
        const size_t from = start + element.size() + 2;
        return xml.substr(from, xml.find('<', from) - from);
    }
    void SetMessageValue(const std::string& element, const std::string& value) {
        std::string xml = ReadFile(MessagePath());
        const std::string open = "<" + element + ">";
        const size_t from = xml.find(open) + open.size();
        ASSERT_NE(from, std::string::npos + open.size()) << element << " missing";
        xml.replace(from, xml.find('<', from) - from, value);
        WriteFile(MessagePath(), xml);
    }

    std::string lastVerbErr_;
};

TEST_F(Verbs, DeviceCommandsListReadAndWriteFramesThatTheRunningServiceHolds) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19"}));
    EXPECT_EQ(RunVerb({"/GetVChip"}), 26);

    WriteFile(MessagePath(), "<INFO><DESTINATION>" + FrameIdentifier(1) + "</DESTINATION></INFO>\n");
    ASSERT_EQ(RunVerb({"/DeviceCommand", "15"}), 0);
    EXPECT_EQ(MessageValue("SKYPDEVS"), FrameIdentifier(0) + ":" + FrameIdentifier(1));

    // Command 14 reads frame 1's software mode keys; command 13 writes them back changed.
    ASSERT_EQ(RunVerb({"/DeviceCommand", "14"}), 0);
    ASSERT_EQ(MessageValue("STATUS"), "Succeed") << lastVerbErr_;
    EXPECT_EQ(MessageValue("WIN7MODE"), "1");
    EXPECT_EQ(MessageValue("MOUSESIMULATOR"), "0");
    ASSERT_NO_FATAL_FAILURE(SetMessageValue("WIN7MODE", "0"));
    ASSERT_NO_FATAL_FAILURE(SetMessageValue("MOUSESIMULATOR", "1"));
    ASSERT_EQ(RunVerb({"/DeviceCommand", "13"}), 0);
    ASSERT_EQ(MessageValue("STATUS"), "Succeed") << lastVerbErr_;

    // The frame holds it: the configuration program's channel reads the same through the service.
    std::optional<std::vector<uint8_t>> answer =
        rpc_->Request(FrameIdentifier(1), PACKET_IDEN_GET_SOFTWARE_MODE_INFO, {}, SoftwareModeBlock::kSize);
    ASSERT_TRUE(answer.has_value());
    std::optional<SoftwareModeBlock> block = DecodeBlock<SoftwareModeBlock>(answer->data(), answer->size());
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->mouseEnabled, 1);
    EXPECT_EQ(block->win7Mode, 0);
    EXPECT_EQ(emulator_->RequestCount(0, PACKET_IDEN_SET_SOFTWARE_MODE_INFO), 0) << "frame 0 was not written";

    // The service went on: both frames listed, frame 0 still touching.
    EXPECT_EQ(rpc_->Frames(), FrameIdentifiers(2));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    Emulate("put 1 0.5 0.5");
    XmlStreamClient stream;
    EXPECT_TRUE(stream.PollUntil(
        [](const TouchFrame& f) { return f.touches.size() == 1 && Distance(f.touches[0], 0.5, 0.5) < 0.01; }, 5000))
        << service_->DescribeEnd();
}

}  // namespace
}  // namespace skyplate::integration
