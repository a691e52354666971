// The touch stream receiver against a real socket: a loopback listener plays the service's side and
// sends text in the pieces a test chooses; the receiver's thread cuts and parses it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateFrame/tuio/ZelTUIO.h"

namespace ZelSource {
namespace {

using namespace std::chrono_literals;

// Builds one set message whose arguments come in the order ParsePacket reads them: "set", session
// id, x, y, two velocities, area, width, height. x and y are passed as text so that a test chooses
// the exact digits; area 0.001, width 0.02 and height 0.03 are fixed.
std::string SetMessage(int id, const char* x, const char* y) {
    std::string m = "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"set\"/>";
    m += "<ARGUMENT TYPE=\"i\" VALUE=\"" + std::to_string(id) + "\"/>";
    m += std::string("<ARGUMENT TYPE=\"f\" VALUE=\"") + x + "\"/><ARGUMENT TYPE=\"f\" VALUE=\"" + y + "\"/>";
    m += "<ARGUMENT TYPE=\"f\" VALUE=\"0\"/><ARGUMENT TYPE=\"f\" VALUE=\"0\"/>";
    m += "<ARGUMENT TYPE=\"f\" VALUE=\"0.001\"/><ARGUMENT TYPE=\"f\" VALUE=\"0.02\"/>"
         "<ARGUMENT TYPE=\"f\" VALUE=\"0.03\"/></MESSAGE>";
    return m;
}

// Neither message has "set" as its first argument, so the receiver skips both. A touch ends only
// by missing from the next packet's set messages, never through the alive list.
std::string AliveAndFseq(const std::vector<int>& ids, int fseq) {
    std::string m = "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"alive\"/>";
    for (int id : ids) m += "<ARGUMENT TYPE=\"i\" VALUE=\"" + std::to_string(id) + "\"/>";
    m += "</MESSAGE><MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"fseq\"/>";
    m += "<ARGUMENT TYPE=\"i\" VALUE=\"" + std::to_string(fseq) + "\"/></MESSAGE>";
    return m;
}

// The receiver reads none of the start tag's attributes; only the two tags matter for cutting.
std::string Packet(const std::string& messages) {
    return "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\" TIME=\"1.000000\">" + messages +
           "</OSCPACKET>";
}

// What one callback saw.
struct Seen {
    std::vector<ZelTUIOTouch_Ele> current;
    std::vector<int32_t> ended;
};

class TouchStreamTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free loopback port, which getsockname reads back. Connect
    // comes before accept because the backlog of 1 holds the connection until accept takes it. The
    // callback is set before Start, since the loop calls it from its own thread.
    void SetUp() override {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        ASSERT_TRUE(receiver_.Connect("127.0.0.1", ntohs(address.sin_port)));
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
        receiver_.SetCallback(&TouchStreamTest::OnTouches, this);
        receiver_.Start();
    }
    void TearDown() override {
        receiver_.Disconnect();
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
    }

    // Runs on the receiver's thread. The lists last only until the next packet, so both are copied
    // first. The lock guards only seen_, which the test thread reads.
    static void OnTouches(const ZelTUIOTouchList& current, void* self) {
        auto* test = static_cast<TouchStreamTest*>(self);
        Seen seen;
        for (int i = 0; i < current.Count(); ++i) seen.current.push_back(*current.At(i));
        const ZelTUIOTouchList& ended = test->receiver_.Ended();  // the receiver's thread: allowed here
        for (int i = 0; i < ended.Count(); ++i) seen.ended.push_back(ended.At(i)->sessionId);
        std::lock_guard<std::mutex> guard(test->lock_);
        test->seen_.push_back(seen);
        test->changed_.notify_all();
    }

    void Send(const std::string& text) {
        // With MSG_NOSIGNAL, a send on a closed connection fails with an error instead of raising
        // SIGPIPE and ending the test process.
        ASSERT_EQ(send(peer_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // Sends each piece apart, giving the receiver time to take each in a receive of its own.
    void SendInPieces(const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            Send(piece);
            std::this_thread::sleep_for(60ms);
        }
    }
    // Waits until at least count callbacks came (at most two seconds) and returns what came.
    std::vector<Seen> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        // wait_for gives up after two seconds even when fewer callbacks came, so callers check the
        // size themselves.
        changed_.wait_for(guard, 2s, [&] { return seen_.size() >= count; });
        return seen_;
    }
    // What came after the receiver had time to take everything sent so far.
    std::vector<Seen> Settled() {
        // 150 ms is longer than the 60 ms between pieces and many times the receiver's 10 ms idle
        // sleep. This leaves the loop several passes to take what was sent.
        std::this_thread::sleep_for(150ms);
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

    ZelTUIO receiver_;
    int listener_ = -1;
    int peer_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

TEST_F(TouchStreamTest, PacketSplitOverThreeReceivesIsParsedOnceAfterTheLast) {
    const std::string packet = Packet(SetMessage(2, "0.250000", "0.500000") + AliveAndFseq({2}, 7));
    const size_t third = packet.size() / 3;
    // Neither of the first two thirds holds the end tag, so CutOnePacket cuts nothing and no
    // callback comes.
    SendInPieces({packet.substr(0, third), packet.substr(third, third)});
    EXPECT_TRUE(Settled().empty());
    // The last piece takes the rest, including what the integer division left over, plus the
    // service's zero byte, which Run drops. Settled then shows that the zero brought no second
    // callback.
    Send(packet.substr(2 * third) + std::string(1, '\0'));
    const auto seen = WaitFor(1);
    ASSERT_EQ(Settled().size(), 1u);
    ASSERT_EQ(seen[0].current.size(), 1u);
    const ZelTUIOTouch_Ele& touch = seen[0].current[0];
    EXPECT_EQ(touch.sessionId, 2);
    EXPECT_FLOAT_EQ(touch.x, 0.25f);
    EXPECT_FLOAT_EQ(touch.y, 0.5f);
    EXPECT_FLOAT_EQ(touch.area, 0.001f);
    EXPECT_FLOAT_EQ(touch.width, 0.02f);
    EXPECT_FLOAT_EQ(touch.height, 0.03f);
    EXPECT_TRUE(seen[0].ended.empty());
}

// Each pass of the loop cuts one packet, and a pass that cut one skips the idle sleep. So the
// second packet of a single receive is cut on the next pass, with nothing new received.
TEST_F(TouchStreamTest, TwoPacketsInOneReceiveAreBothParsedInOrder) {
    // Once as the tests of the stream's readers send it, once with the service's zero terminators: a
    // receive that ends inside the second packet must not lose its start.
    Send(Packet(SetMessage(4, "0.1", "0.2")) + Packet(SetMessage(5, "0.3", "0.4")));
    const std::string third = Packet(SetMessage(6, "0.5", "0.6"));
    const std::string fourth = Packet(SetMessage(7, "0.7", "0.8"));
    // This receive ends 40 characters into the fourth packet, inside its start tag. That start
    // stays in pending_ after the third packet is cut and joins the rest, which is sent 60 ms
    // later.
    Send(third + '\0' + fourth.substr(0, 40));
    std::this_thread::sleep_for(60ms);
    Send(fourth.substr(40) + '\0');
    const auto seen = WaitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(seen[i].current.size(), 1u);
        EXPECT_EQ(seen[i].current[0].sessionId, 4 + i);
    }
    EXPECT_FLOAT_EQ(seen[3].current[0].y, 0.8f);
    EXPECT_EQ(seen[1].ended, std::vector<int32_t>{4});
}

TEST_F(TouchStreamTest, TextAroundPacketsIsThrownAwayUpToTheirTags) {
    // Text before a start tag waits for its end tag; an end tag with no start before it ends a piece of
    // text that is dropped whole.
    SendInPieces({"noise <OSCPACKET PORT=\"3000\">" + SetMessage(1, "0.1", "0.1")});
    EXPECT_TRUE(Settled().empty());
    // The lone end tag completes the waiting packet, which parses as session 1 with the noise
    // erased. The next piece has an end tag with no start before it and is erased without a
    // callback. The last piece parses as session 3.
    SendInPieces({"</OSCPACKET>", "<MESSAGE NAME=\"/tuio/2Dcur\"/></OSCPACKET>", Packet(SetMessage(3, "0.3", "0.3"))});
    const auto seen = WaitFor(2);
    ASSERT_EQ(Settled().size(), 2u);
    EXPECT_EQ(seen[0].current.at(0).sessionId, 1);
    EXPECT_EQ(seen[1].current.at(0).sessionId, 3);
}

TEST_F(TouchStreamTest, PacketWithoutSetEndsTheTouchesOfThePreviousOne) {
    // Session 2 is missing from the second packet and session 9 from the third. The third has no
    // set message at all, so it leaves the current list empty.
    SendInPieces({Packet(SetMessage(2, "0.25", "0.5") + SetMessage(9, "0.75", "0.5") + AliveAndFseq({2, 9}, 1)),
                  Packet(SetMessage(9, "0.75", "0.5") + AliveAndFseq({9}, 2)), Packet(AliveAndFseq({}, 3))});
    const auto seen = WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].current.size(), 2u);
    EXPECT_TRUE(seen[0].ended.empty());
    ASSERT_EQ(seen[1].current.size(), 1u);
    EXPECT_EQ(seen[1].ended, std::vector<int32_t>{2});
    EXPECT_TRUE(seen[2].current.empty());
    EXPECT_EQ(seen[2].ended, std::vector<int32_t>{9});
}

TEST_F(TouchStreamTest, MessagesAfterOneOfAnotherNameAreNotRead) {
    // A message of another name stops the reading of its packet. The first packet yields no touch
    // although session 2 follows, and the second yields 3 but not 4.
    SendInPieces(
        {Packet("<MESSAGE NAME=\"/tuio/2Dobj\"><ARGUMENT VALUE=\"set\"/></MESSAGE>" + SetMessage(2, "0.2", "0.2")),
         Packet(SetMessage(3, "0.2", "0.2") + "<MESSAGE NAME=\"/other\"/>" + SetMessage(4, "0.2", "0.2"))});
    const auto seen = WaitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].current.empty());  // the callback still comes
    ASSERT_EQ(seen[1].current.size(), 1u);
    EXPECT_EQ(seen[1].current[0].sessionId, 3);
}

TEST_F(TouchStreamTest, BadPacketsAreDroppedAndNumbersReadAsTheCLibraryReadsThem) {
    // 4096 blanks make the cut text at least kPacketCapacity long, so it is erased unparsed. The
    // malformed packet leaves MESSAGE unclosed and fails to parse. Neither brings a callback.
    const std::string oversized = Packet(std::string(4096, ' ') + SetMessage(1, "0.1", "0.1"));
    const std::string malformed = "<OSCPACKET><MESSAGE NAME=\"/tuio/2Dcur\"></OSCPACKET>";
    // Blanks before a number, text after it, no digits at all, a missing argument.
    const std::string loose =
        "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT VALUE=\"set\"/><ARGUMENT VALUE=\" 12abc\"/>"
        "<ARGUMENT VALUE=\"  0.5x\"/><ARGUMENT VALUE=\"abc\"/></MESSAGE>";
    SendInPieces({oversized, malformed, Packet(loose)});
    const auto seen = WaitFor(1);
    ASSERT_EQ(Settled().size(), 1u);
    ASSERT_EQ(seen[0].current.size(), 1u);
    const ZelTUIOTouch_Ele& touch = seen[0].current[0];
    // " 12abc" reads as 12 and "  0.5x" as 0.5, both stopping at the letter. "abc" has no digits
    // and gives y 0, and height's argument is missing, which also gives 0.
    EXPECT_EQ(touch.sessionId, 12);
    EXPECT_FLOAT_EQ(touch.x, 0.5f);
    EXPECT_FLOAT_EQ(touch.y, 0.0f);
    EXPECT_FLOAT_EQ(touch.height, 0.0f);
}

TEST_F(TouchStreamTest, ClosedStreamBringsNoMoreCallbacksAndStopsPromptly) {
    SendInPieces({Packet(SetMessage(2, "0.1", "0.1"))});
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(Settled().size(), 1u);
    const auto before = std::chrono::steady_clock::now();
    // The non-blocking receive lets the loop see the stop request at once, so Disconnect returns
    // well within a second. By then it has emptied Current and cleared IsConnected.
    receiver_.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(receiver_.Current().Count(), 0);
    EXPECT_FALSE(receiver_.IsConnected());
}

TEST(TouchStreamConnect, FailsWithoutAListener) {
    ZelTUIO receiver;
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 asks the system for a free port number, which getsockname reads back
    // before the probe closes.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);  // a port that was just free and that nobody listens on
    EXPECT_FALSE(receiver.Connect("127.0.0.1", ntohs(address.sin_port)));
    EXPECT_FALSE(receiver.IsConnected());
}

}  // namespace
}  // namespace ZelSource
