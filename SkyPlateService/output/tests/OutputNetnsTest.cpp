// The touch outputs as the service sets them up (TUIO to 127.0.0.1:3333, the XML stream on port 3000),
// against real peers. Fixed ports: these run only in a network namespace of their own.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "SkyPlateService/output/TouchOutput.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"
#include "ZelSource/ZelThread.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "ZelSource/platform/clock.h"
#include "tests/support/TouchStreams.h"

namespace skyplate::service::output {

using engine::TouchTable;
namespace {

using testing::Fill;
using testing::FillCount;
using testing::Touch;
using tests::OscdumpReader;
using tests::XmlStreamClient;

const char* const kHead = "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\" TIME=\"";

// A packet that a real XML parser reads as one OSCPACKET element: its fseq value, or -1.
int ParsedFrameSequence(const std::string& packet) {
    TiXmlDocument document;
    document.Parse(packet.c_str());
    if (document.Error() || !document.RootElement() || document.RootElement()->ValueStr() != "OSCPACKET") return -1;
    const TiXmlElement* last = nullptr;
    for (const TiXmlElement* message = document.RootElement()->FirstChildElement("MESSAGE"); message;
         message = message->NextSiblingElement("MESSAGE"))
        last = message;
    if (!last) return -1;
    const TiXmlElement* kind = last->FirstChildElement("ARGUMENT");
    if (!kind || std::string(kind->Attribute("VALUE")) != "fseq") return -1;
    int value = -1;
    kind->NextSiblingElement("ARGUMENT")->QueryIntAttribute("VALUE", &value);
    return value;
}

class OutputNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skyplate::tests::InPrivateNetworkNamespace())
            GTEST_SKIP() << "needs a network namespace with loopback only (label netns)";
        ZelSource::testing::LogEverything();
        // The tables here are filled once and dispatched for seconds, with no frame scanning: the rule
        // for silent frames would empty them.
        OutputEndpoints endpoints;
        endpoints.silentFrameMs = 0;
        output.SetUp(endpoints);
        ASSERT_TRUE(output.started);
    }

    // Dispatches every 10 ms until oscdump shows a bundle, then forgets what it showed.
    void WaitUntilOscDumpListens(OscdumpReader& dump) {
        ASSERT_TRUE(dump.Running());
        bool heard = false;
        for (int i = 0; i < 300 && !heard; ++i) {
            output.DispatchLocked(table);
            heard = !dump.ReadLine(10).empty();
        }
        ASSERT_TRUE(heard) << "oscdump never showed a bundle";
        dump.Drain(200);
    }

    // Connects count plain clients and waits until the server holds them all.
    void ConnectClients(std::vector<std::unique_ptr<XmlStreamClient>>& clients, size_t count) {
        const size_t before = output.Server().ClientCount();
        for (size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<XmlStreamClient>());
            ASSERT_TRUE(clients.back()->Connected());
        }
        WaitForClientCount(before + count);
    }

    void WaitForClientCount(size_t count) {
        for (int i = 0; i < 500 && output.Server().ClientCount() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(output.Server().ClientCount(), count);
    }

    TouchTable table;
    TouchOutput output;
};

TEST_F(OutputNetnsTest, OscDumpSeesAliveAloneAndFseqWithoutTouches) {
    OscdumpReader dump;
    WaitUntilOscDumpListens(dump);
    const int32_t next = output.frameSequence + 1;
    output.DispatchLocked(table);
    EXPECT_EQ(dump.ReadBundle(), (std::vector<std::string>{
                                     "/tuio/2Dcur s \"alive\"",
                                     "/tuio/2Dcur si \"fseq\" " + std::to_string(next),
                                 }));
}

TEST_F(OutputNetnsTest, OscDumpSeesSetAliveFseqInOrder) {
    OscdumpReader dump;
    WaitUntilOscDumpListens(dump);
    Fill(table, {Touch(50, 0.75f, 0.125f, 1.0f, 2.0f), Touch(5, 0.5f, 0.25f, 0.5f, 0.0625f)});
    const int32_t next = output.frameSequence + 1;
    output.DispatchLocked(table);
    EXPECT_EQ(dump.ReadBundle(), (std::vector<std::string>{
                                     "/tuio/2Dcur sifffff \"set\" 5 0.500000 0.250000 0.010000 0.500000 0.062500",
                                     "/tuio/2Dcur sifffff \"set\" 50 0.750000 0.125000 0.010000 1.000000 2.000000",
                                     "/tuio/2Dcur sii \"alive\" 5 50",
                                     "/tuio/2Dcur si \"fseq\" " + std::to_string(next),
                                 }));

    Fill(table, {Touch(49, 0.25f, 0.5f, 3.0f, 4.0f)});
    output.DispatchLocked(table);
    const std::vector<std::string> bundle = dump.ReadBundle();
    ASSERT_EQ(bundle.size(), 3u);
    EXPECT_EQ(bundle[0], "/tuio/2Dcur sifffff \"set\" 49 0.250000 0.500000 0.010000 3.000000 4.000000");
}

TEST_F(OutputNetnsTest, XmlClientReceivesTheDocumentedExampleByteForByte) {
    XmlStreamClient client;
    ASSERT_TRUE(client.Connected());
    WaitForClientCount(1);
    Fill(table, {Touch(2, 0.25f, 0.5f, 3.0f, 4.0f, 0.001f)});
    output.clock = [] { return 101500u; };
    output.startTick = 100000u;
    output.frameSequence = 76;
    output.DispatchLocked(table);
    const std::string packet = client.ReadPacket(2000);
    EXPECT_EQ(packet,
              "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\" TIME=\"1.500000\">"
              "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"set\"/><ARGUMENT TYPE=\"i\" VALUE=\"2\"/>"
              "<ARGUMENT TYPE=\"f\" VALUE=\"0.250000\"/><ARGUMENT TYPE=\"f\" VALUE=\"0.500000\"/>"
              "<ARGUMENT TYPE=\"f\" VALUE=\"0\"/><ARGUMENT TYPE=\"f\" VALUE=\"0\"/>"
              "<ARGUMENT TYPE=\"f\" VALUE=\"0.001000\"/><ARGUMENT TYPE=\"f\" VALUE=\"3.000000\"/>"
              "<ARGUMENT TYPE=\"f\" VALUE=\"4.000000\"/></MESSAGE>"
              "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"alive\"/><ARGUMENT TYPE=\"i\" VALUE=\"2\"/>"
              "</MESSAGE>"
              "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"fseq\"/><ARGUMENT TYPE=\"i\" VALUE=\"77\"/>"
              "</MESSAGE></OSCPACKET>");
    EXPECT_EQ(ParsedFrameSequence(packet), 77);
}

TEST_F(OutputNetnsTest, StreamListensOnLoopbackOnlyByDefault) {
    XmlStreamClient outside("127.0.0.2", 3000);
    EXPECT_FALSE(outside.Connected());  // another address of this machine
    XmlStreamClient inside;
    EXPECT_TRUE(inside.Connected());
}

TEST_F(OutputNetnsTest, ClientsBeyondTheLimitAreClosedAndTheListenerGoesOn) {
    std::vector<std::unique_ptr<XmlStreamClient>> clients;
    ConnectClients(clients, 32);
    // Clients 33 to 40 all come: each is closed at once, none stops the listener.
    for (int i = 33; i <= 40; ++i) {
        XmlStreamClient refused;
        ASSERT_TRUE(refused.Connected());
        EXPECT_FALSE(refused.Poll(2000)) << "client " << i << " was not closed";
    }
    EXPECT_EQ(output.Server().ClientCount(), 32u);
    output.DispatchLocked(table);
    for (auto& client : clients) EXPECT_EQ(ParsedFrameSequence(client->ReadPacket(2000)), output.frameSequence);

    // Four leave; the sends find them gone, and the next client is taken in and served.
    for (size_t i = 0; i < 4; ++i) clients[i * 8]->Close();
    for (int i = 0; i < 10; ++i) {
        output.DispatchLocked(table);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XmlStreamClient next;
    ASSERT_TRUE(next.Connected());
    WaitForClientCount(29);  // 32 entries, four purged, the new one entered
    output.DispatchLocked(table);
    EXPECT_EQ(ParsedFrameSequence(next.ReadPacket(2000)), output.frameSequence);
}

TEST_F(OutputNetnsTest, GoneClientsArePurgedAndAcceptingGoesOn) {
    std::vector<std::unique_ptr<XmlStreamClient>> clients;
    ConnectClients(clients, 31);
    for (int i = 0; i < 3; ++i) clients[static_cast<size_t>(i) * 10]->Close();
    // The sends find the three gone (the first send after a close draws the peer's reset).
    for (int i = 0; i < 10; ++i) {
        output.DispatchLocked(table);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XmlStreamClient thirtySecond;
    ASSERT_TRUE(thirtySecond.Connected());
    WaitForClientCount(29);  // 32 entries, three purged
    XmlStreamClient next;
    ASSERT_TRUE(next.Connected());
    WaitForClientCount(30);
    output.DispatchLocked(table);
    EXPECT_EQ(ParsedFrameSequence(next.ReadPacket(2000)), output.frameSequence);
}

TEST_F(OutputNetnsTest, SlowClientNeverStallsTheDispatch) {
    FillCount(table, 240);  // about 80 KB per packet
    XmlStreamClient slow;
    ASSERT_TRUE(slow.Connected());
    WaitForClientCount(1);
    XmlStreamClient fast;
    ASSERT_TRUE(fast.Connected());
    WaitForClientCount(2);

    // 300 ticks of 80 KB: far more than the slow client's socket buffers hold. A blocking send would
    // hang here for good.
    constexpr int kDispatches = 300;
    const int32_t last = output.frameSequence + kDispatches;
    std::vector<int> fastSequences;
    std::thread reader([&] {
        for (std::string packet = fast.ReadPacket(2000); !packet.empty(); packet = fast.ReadPacket(2000)) {
            fastSequences.push_back(ParsedFrameSequence(packet));
            if (fastSequences.back() == last) break;
        }
    });
    for (int i = 0; i < kDispatches; ++i) {
        ZelSource::ZelSleep(10);
        output.DispatchLocked(table);
    }
    reader.join();

    // Whole packets in order for both; the slow one stopped receiving long before the fast one did.
    const auto checkOrder = [](const std::vector<int>& sequences) {
        for (size_t i = 0; i < sequences.size(); ++i) {
            ASSERT_GT(sequences[i], i == 0 ? 0 : sequences[i - 1]) << "packet " << i;
        }
    };
    std::vector<int> slowSequences;
    for (std::string packet = slow.ReadPacket(500); !packet.empty(); packet = slow.ReadPacket(500))
        slowSequences.push_back(ParsedFrameSequence(packet));
    checkOrder(fastSequences);
    checkOrder(slowSequences);
    ASSERT_FALSE(fastSequences.empty());
    ASSERT_FALSE(slowSequences.empty());
    EXPECT_LT(slowSequences.size(), static_cast<size_t>(kDispatches));
    EXPECT_GT(fastSequences.back(), slowSequences.back() + 50);
}

// The touch output thread's loop as the service runs it: sleep 10 ms, lock, dispatch.
void TouchOutputLoop(void* userData, ZelSource::ZelThread* thread) {
    auto* context = static_cast<std::pair<TouchOutput*, TouchTable*>*>(userData);
    while (!thread->IsStopRequested()) {
        ZelSource::ZelSleep(10);
        context->first->DispatchLocked(*context->second);
    }
}

TEST_F(OutputNetnsTest, TouchesReachBothPeersOnEveryTickOfTheOutputThread) {
    OscdumpReader dump;
    WaitUntilOscDumpListens(dump);
    XmlStreamClient client;
    ASSERT_TRUE(client.Connected());
    WaitForClientCount(1);
    Fill(table, {Touch(7, 0.5f, 0.5f, 0.1f, 0.1f, 0.01f), Touch(100, 0.25f, 0.75f)});
    dump.Drain(100);

    std::pair<TouchOutput*, TouchTable*> context{&output, &table};
    ZelSource::ZelThread outputThread;
    outputThread.routine = TouchOutputLoop;
    outputThread.userData = &context;
    outputThread.Start();

    // Packets follow each other without a gap in their numbers: one per tick, each with both touches.
    std::string packet = client.ReadPacket(2000);
    ASSERT_EQ(packet.rfind(kHead, 0), 0u);
    int previous = ParsedFrameSequence(packet);
    for (int i = 0; i < 20; ++i) {
        packet = client.ReadPacket(2000);
        ASSERT_EQ(ParsedFrameSequence(packet), previous + 1);
        EXPECT_NE(packet.find("VALUE=\"7\"/><ARGUMENT TYPE=\"f\" VALUE=\"0.500000\""), std::string::npos);
        EXPECT_NE(packet.find("VALUE=\"100\"/><ARGUMENT TYPE=\"f\" VALUE=\"0.250000\""), std::string::npos);
        previous += 1;
    }
    std::vector<std::string> bundle = dump.ReadBundle();
    while (!bundle.empty() && bundle.size() != 4) bundle = dump.ReadBundle();  // skip one cut by the drain
    ASSERT_EQ(bundle.size(), 4u);
    EXPECT_EQ(bundle[2], "/tuio/2Dcur sii \"alive\" 7 100");
    const std::vector<std::string> following = dump.ReadBundle();
    ASSERT_EQ(following.size(), 4u);
    const auto sequenceOf = [](const std::string& line) { return std::stoi(line.substr(line.rfind(' ') + 1)); };
    EXPECT_EQ(sequenceOf(following[3]), sequenceOf(bundle[3]) + 1);
    outputThread.Stop();
}

}  // namespace
}  // namespace skyplate::service::output
