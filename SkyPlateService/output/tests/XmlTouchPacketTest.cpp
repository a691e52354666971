// The XML touch packet: the exact text clients parse.
#include <string>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "SkyPlateService/output/XmlTouchPacket.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"

namespace skyplate::service::output {

using engine::TouchTable;
namespace {

using testing::Fill;
using testing::Touch;

// The documented example: one touch, frame sequence 77, 1.5 s after the start.
const char* const kDocumentedExample =
    "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\" TIME=\"1.500000\">"
    "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"set\"/><ARGUMENT TYPE=\"i\" VALUE=\"2\"/>"
    "<ARGUMENT TYPE=\"f\" VALUE=\"0.250000\"/><ARGUMENT TYPE=\"f\" VALUE=\"0.500000\"/>"
    "<ARGUMENT TYPE=\"f\" VALUE=\"0\"/><ARGUMENT TYPE=\"f\" VALUE=\"0\"/>"
    "<ARGUMENT TYPE=\"f\" VALUE=\"0.001000\"/><ARGUMENT TYPE=\"f\" VALUE=\"3.000000\"/>"
    "<ARGUMENT TYPE=\"f\" VALUE=\"4.000000\"/></MESSAGE>"
    "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"alive\"/><ARGUMENT TYPE=\"i\" VALUE=\"2\"/>"
    "</MESSAGE>"
    "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"fseq\"/><ARGUMENT TYPE=\"i\" VALUE=\"77\"/>"
    "</MESSAGE></OSCPACKET>";

TEST(XmlTouchPacketTest, DocumentedExampleByteForByte) {
    TouchTable table;
    Fill(table, {Touch(2, 0.25f, 0.5f, 3.0f, 4.0f, 0.001f)});
    std::string packet;
    // The 1500 passed here becomes TIME "1.500000", 1500 divided by 1000 and written with six
    // decimals. Zero floats are written as "0", other floats with six decimals.
    BuildXmlTouchPacket(packet, table.entries(), 3000, 77, 1500);
    EXPECT_EQ(packet, kDocumentedExample);
}

TEST(XmlTouchPacketTest, NoTouchGivesHeadAliveFseqAndTail) {
    TouchTable table;
    std::string packet;
    // An empty table writes no set message and an alive message with no identifier. The frame
    // sequence −5 is written as it is, and 12500 becomes "12.500000".
    BuildXmlTouchPacket(packet, table.entries(), 3000, -5, 12500);
    EXPECT_EQ(packet,
              "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\" TIME=\"12.500000\">"
              "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"alive\"/></MESSAGE>"
              "<MESSAGE NAME=\"/tuio/2Dcur\"><ARGUMENT TYPE=\"s\" VALUE=\"fseq\"/><ARGUMENT TYPE=\"i\" VALUE=\"-5\"/>"
              "</MESSAGE></OSCPACKET>");
}

TEST(XmlTouchPacketTest, EveryTouchInIndexOrderAndTheBufferIsReused) {
    TouchTable table;
    Fill(table, {Touch(200, 0.1f, 0.2f), Touch(5, 0.3f, 0.4f), Touch(50, 0.5f, 0.6f)});
    // The buffer starts with old text so the test can show that building replaces the contents
    // rather than appending.
    std::string packet = "left over from before";
    BuildXmlTouchPacket(packet, table.entries(), 3000, 1, 0);

    TiXmlDocument document;
    document.Parse(packet.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    std::vector<std::string> setIdentifiers;
    std::vector<std::string> aliveIdentifiers;
    for (TiXmlElement* message = document.RootElement()->FirstChildElement("MESSAGE"); message;
         message = message->NextSiblingElement("MESSAGE")) {
        TiXmlElement* argument = message->FirstChildElement("ARGUMENT");
        const std::string kind = argument->Attribute("VALUE");
        // In a set message the identifier is the second argument, right after the word "set".
        if (kind == "set") setIdentifiers.push_back(argument->NextSiblingElement()->Attribute("VALUE"));
        if (kind == "alive") {
            for (argument = argument->NextSiblingElement(); argument; argument = argument->NextSiblingElement())
                aliveIdentifiers.push_back(argument->Attribute("VALUE"));
        }
    }
    // The touches were filled as 200, 5, 50 but come out in table index order. The alive message
    // lists the same identifiers in the same order as the set messages.
    EXPECT_EQ(setIdentifiers, (std::vector<std::string>{"5", "50", "200"}));
    EXPECT_EQ(aliveIdentifiers, setIdentifiers);
    EXPECT_EQ(packet.find("left over"), std::string::npos);
}

}  // namespace
}  // namespace skyplate::service::output
