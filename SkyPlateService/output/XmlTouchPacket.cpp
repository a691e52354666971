/*
 * Builds the XML touch packet as text in a string that is reused between calls. Small appenders
 * format integers with "%d" and floats with "%f" into stack buffers and wrap each value in an
 * ARGUMENT element. BuildXmlTouchPacket writes the OSCPACKET head, one set message per alive
 * entry, then alive and fseq, and closes the element.
 */
#include "SkyPlateService/output/XmlTouchPacket.h"

#include <cstdio>

namespace skyplate::service::output {

using engine::TouchEntry;
using engine::TouchRecord;
using engine::TouchTable;

namespace {

const char* const kMessageStart = "<MESSAGE NAME=\"/tuio/2Dcur\">";
const char* const kMessageEnd = "</MESSAGE>";

void AppendInt(std::string& out, int32_t value) {
    char digits[16];
    // Sixteen characters hold the widest value, "-2147483648" with eleven; n is the number
    // written, without the zero byte.
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    out.append(digits, static_cast<size_t>(n));
}

// "%f" of a float: six decimals. The area holds the widest float ("%f" of 3.4e38 is 46 characters).
void AppendFloat(std::string& out, float value) {
    char digits[64];
    // The float is widened to double for the variadic call; for example, 0.5f is written as
    // "0.500000".
    const int n = std::snprintf(digits, sizeof digits, "%f", static_cast<double>(value));
    out.append(digits, static_cast<size_t>(n));
}

void AppendIntArgument(std::string& out, int32_t value) {
    out += "<ARGUMENT TYPE=\"i\" VALUE=\"";
    AppendInt(out, value);
    out += "\"/>";
}

void AppendFloatArgument(std::string& out, float value) {
    out += "<ARGUMENT TYPE=\"f\" VALUE=\"";
    AppendFloat(out, value);
    out += "\"/>";
}

void AppendSetMessage(std::string& out, const TouchRecord& touch) {
    out += kMessageStart;
    out += "<ARGUMENT TYPE=\"s\" VALUE=\"set\"/>";
    AppendIntArgument(out, touch.identifier);
    AppendFloatArgument(out, touch.x);
    AppendFloatArgument(out, touch.y);
    // The two velocities are written as the integer 0, so their text is "0", not "0.000000".
    out += "<ARGUMENT TYPE=\"f\" VALUE=\"0\"/><ARGUMENT TYPE=\"f\" VALUE=\"0\"/>";
    // Here area comes before width and height, which differs from the TUIO set message, where
    // there is no area.
    AppendFloatArgument(out, touch.area);
    AppendFloatArgument(out, touch.width);
    AppendFloatArgument(out, touch.height);
    out += kMessageEnd;
}

}  // namespace

void BuildXmlTouchPacket(std::string& packet, const TouchEntry* entries, int port, int32_t frameSequence,
                         int32_t elapsedMs) {
    // clear keeps the capacity, so a packet no longer than the previous ones needs no new storage.
    packet.clear();
    // ADDRESS is a fixed text, whatever address the client used.
    packet += "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"";
    AppendInt(packet, port);
    packet += "\" TIME=\"";
    // The division is done in double; for example, 1234 ms gives 1.234, which is written as
    // "1.234000".
    AppendFloat(packet, static_cast<float>(elapsedMs / 1000.0));
    packet += "\">";
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        if (entries[i].alive) AppendSetMessage(packet, entries[i].record);
    }
    packet += kMessageStart;
    packet += "<ARGUMENT TYPE=\"s\" VALUE=\"alive\"/>";
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        // Alive identifiers follow the same index order as the set messages above.
        if (entries[i].alive) AppendIntArgument(packet, entries[i].record.identifier);
    }
    packet += kMessageEnd;
    packet += kMessageStart;
    packet += "<ARGUMENT TYPE=\"s\" VALUE=\"fseq\"/>";
    AppendIntArgument(packet, frameSequence);
    packet += kMessageEnd;
    packet += "</OSCPACKET>";
}

}  // namespace skyplate::service::output
