// The TUIO bundle: written straight into the stream, it must be byte for byte the bundle that the OSC
// object model describes, and read back as clients read it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateService/output/TuioBundle.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"
#include "ZelSource/network/ZelOscBundle.h"
#include "ZelSource/network/ZelOscSender.h"
#include "osc/OscOutboundPacketStream.h"
#include "osc/OscReceivedElements.h"

namespace skyplate::service::output {

using engine::TouchEntry;
using engine::TouchTable;
namespace {

using testing::Fill;
using testing::FillCount;
using testing::Touch;
using ZelSource::ZelOscBundle;
using ZelSource::ZelOscMessage;

// The bundle as the object model builds it: set messages, alive, fseq.
ZelOscBundle ModelBundle(const TouchTable& table, int32_t frameSequence) {
    // The model bundle adds one set message per live entry in index order, then an alive message
    // listing the same identifiers in the same order, then fseq. The alive message is filled
    // inside the loop but added only after all the set messages.
    ZelOscBundle bundle;
    ZelOscMessage alive;
    alive.SetAddress("/tuio/2Dcur");
    alive.AddStringArg("alive");
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        const TouchEntry& entry = table.entries()[i];
        if (!entry.alive) continue;
        ZelOscMessage set;
        set.SetAddress("/tuio/2Dcur");
        set.AddStringArg("set");
        set.AddIntArg(entry.record.identifier);
        set.AddFloatArg(entry.record.x);
        set.AddFloatArg(entry.record.y);
        // Every set message carries 0.01 as its third float, whatever the touch.
        set.AddFloatArg(0.01f);
        set.AddFloatArg(entry.record.width);
        set.AddFloatArg(entry.record.height);
        bundle.AddMessage(set);
        alive.AddIntArg(entry.record.identifier);
    }
    bundle.AddMessage(alive);
    ZelOscMessage fseq;
    fseq.SetAddress("/tuio/2Dcur");
    fseq.AddStringArg("fseq");
    fseq.AddIntArg(frameSequence);
    bundle.AddMessage(fseq);
    return bundle;
}

// The buffer is sized to the sender's packet capacity. The stream member must be declared after
// buffer, because it is built from buffer.data() and members are initialized in declaration order.
struct Packet {
    std::vector<char> buffer = std::vector<char>(ZelSource::ZelOscSender::kPacketCapacity);
    osc::OutboundPacketStream stream{buffer.data(), buffer.size()};
    std::string Bytes() const { return std::string(stream.Data(), stream.Size()); }
};

TEST(TuioBundleTest, SameBytesAsTheObjectModel) {
    // The cases are no live touches, two chosen touches and 256 filled touches. The bytes must
    // match in each case, and even 256 touches must stay under 16384 bytes.
    for (int alive : {0, 2, 256}) {
        TouchTable table;
        if (alive == 2)
            Fill(table, {Touch(5, 0.1f, 0.2f, 1, 2), Touch(50, 0.3f, 0.4f, 3, 4)});
        else
            FillCount(table, alive);
        Packet direct, model;
        WriteTuioBundle(direct.stream, table.entries(), 1234);
        ZelSource::WriteOscBundle(model.stream, ModelBundle(table, 1234));
        EXPECT_EQ(direct.Bytes(), model.Bytes()) << alive << " alive";
        EXPECT_LT(direct.stream.Size(), 16384u) << alive << " alive";
    }
}

TEST(TuioBundleTest, SetMessageCarriesTheTouch) {
    TouchTable table;
    Fill(table, {Touch(49, 0.25f, 0.5f, 3.0f, 4.0f)});
    Packet packet;
    WriteTuioBundle(packet.stream, table.entries(), 9);

    // The bundle is parsed back as a client would read it. It has time tag 1 and three elements:
    // set, alive and fseq. The type tags "sifffff" are the word, the identifier and five floats.
    osc::ReceivedBundle bundle(osc::ReceivedPacket(packet.stream.Data(), packet.stream.Size()));
    EXPECT_EQ(bundle.TimeTag(), 1u);
    ASSERT_EQ(bundle.ElementCount(), 3u);
    osc::ReceivedMessage set(*bundle.ElementsBegin());
    EXPECT_STREQ(set.AddressPattern(), "/tuio/2Dcur");
    EXPECT_STREQ(set.TypeTags(), "sifffff");
    auto arg = set.ArgumentsBegin();
    EXPECT_STREQ((arg++)->AsString(), "set");
    EXPECT_EQ((arg++)->AsInt32(), 49);
    const float expected[] = {0.25f, 0.5f, 0.01f, 3.0f, 4.0f};
    for (float value : expected) EXPECT_EQ((arg++)->AsFloat(), value);
}

}  // namespace
}  // namespace skyplate::service::output
