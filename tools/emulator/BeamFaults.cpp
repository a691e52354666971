/*
 * Parses and formats the settings text of the beam faults, and applies the faults to one scan's
 * beam words. ParseLedRanges splits the text on '+' and passes each item to ParseRange;
 * FormatLedRanges writes the same form back. ApplyBeamFaults calls DarkenRow once per row. Its
 * lambdas give each model position a word index and each beam a receiver: the X row's beams end at
 * i + k * gapX and the Y row's at j - k * gapY.
 */
#include "tools/emulator/BeamFaults.h"

#include "tools/emulator/TextFields.h"

namespace skyplate::emulator {

namespace {

constexpr long kMostPosition = 1023;  // the beam word area holds 1024 LEDs

// "x:10-14", "y:3", with withShare also "x:20:0.3".
bool ParseRange(const std::string& item, bool withShare, LedRange& range, std::string& error) {
    const std::vector<std::string> fields = SplitText(item, ':');
    // A share field is allowed only with withShare, so "x:20:0.3" fails for cover and dead.
    const size_t most = withShare ? 3 : 2;
    if (fields.size() < 2 || fields.size() > most || (fields[0] != "x" && fields[0] != "y")) {
        error = "\"" + item + "\" is not ROW:FIRST[-LAST]" + std::string(withShare ? "[:SHARE]" : "") + " (ROW x or y)";
        return false;
    }
    range.row = fields[0] == "x" ? BeamRow::X : BeamRow::Y;
    const size_t dash = fields[1].find('-');
    long first = 0, last = 0;
    // Without a dash the single number sets both ends: "y:3" gives first = last = 3.
    const bool numbers = dash == std::string::npos
                             ? ParseInteger(fields[1], first) && ParseInteger(fields[1], last)
                             : ParseInteger(fields[1].substr(0, dash), first) && ParseInteger(fields[1].substr(dash + 1), last);
    if (!numbers || first < 0 || last < first || last > kMostPosition) {
        error = "\"" + item + "\": positions 0.." + std::to_string(kMostPosition) + ", FIRST-LAST in order";
        return false;
    }
    range.first = int(first);
    range.last = int(last);
    // With withShare but no third field, the share keeps the LedRange default of 0.5.
    if (fields.size() == 3 && (!ParseReal(fields[2], range.share) || range.share < 0 || range.share > 1)) {
        error = "\"" + item + "\": the share is 0..1";
        return false;
    }
    return true;
}

bool Within(const std::vector<LedRange>& ranges, BeamRow row, int position) {
    for (const LedRange& r : ranges)
        if (r.row == row && position >= r.first && position <= r.last) return true;
    return false;
}

// The share of scans in which a flickering receiver sees light; 1 for a steady one.
double LitShare(const std::vector<LedRange>& ranges, BeamRow row, int position) {
    // The first range of the row that contains the position decides its share.
    for (const LedRange& r : ranges)
        if (r.row == row && position >= r.first && position <= r.last) return r.share;
    return 1.0;
}

// Clears the beams of one row that the faults darken in this scan. `extra` is the row's virtual edge LEDs,
// `wordOf` the word index of model position i, `receiverOf` the model position where LED i's beam k ends.
template <class WordOf, class ReceiverOf>
void DarkenRow(const BeamFaults& faults, BeamRow row, int positions, int extra, int half,
               const tessellor::model::BeamModel& model, WordOf wordOf, ReceiverOf receiverOf,
               std::vector<uint16_t>& words, std::mt19937& random) {
    // One draw per flickering receiver and scan: all beams that end there flicker together.
    std::vector<char> darkReceiver(size_t(positions), 0);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    // r runs over all model positions; p = r - extra is the physical position, which is negative
    // for the leading virtual LEDs, so no range matches them.
    for (int r = 0; r < positions; ++r) {
        const int p = r - extra;
        // A covered receiver is always dark. A steady receiver has share 1, and a draw from [0, 1)
        // is never at least 1, so it stays lit; with share 0.3 the receiver is lit in about 30 %
        // of scans.
        darkReceiver[size_t(r)] = Within(faults.covered, row, p) || draw(random) >= LitShare(faults.flickering, row, p);
    }
    // Only the real LEDs' words are changed; the virtual edge LEDs keep theirs.
    for (int i = extra; i < positions - extra; ++i) {
        uint16_t& word = words[size_t(wordOf(i))];
        // A dead LED loses every beam at once.
        if (Within(faults.dead, row, i - extra)) {
            word = 0;
            continue;
        }
        // Directions run from -half to half. Each beam whose receiver lies on the row and is dark
        // loses the bit that BeamBit(k) gives for its direction.
        for (int k = -half; k <= half; ++k) {
            const int receiver = receiverOf(i, k);
            // A receiver off the row is skipped: LED 3 with gap 2 and k = -2 would end at -1.
            if (receiver >= 0 && receiver < positions && darkReceiver[size_t(receiver)])
                word &= uint16_t(~(1u << model.BeamBit(k)));
        }
    }
}

}  // namespace

bool ParseLedRanges(const std::string& text, bool withShare, std::vector<LedRange>& ranges, std::string& error) {
    std::vector<LedRange> parsed;
    // The text "none" gives an empty list.
    if (text != "none") {
        for (const std::string& item : SplitText(text, '+')) {
            LedRange range;
            if (!ParseRange(item, withShare, range, error)) return false;
            parsed.push_back(range);
        }
    }
    // The list is assigned only after every item has parsed, so a failure leaves ranges as they
    // were.
    ranges = parsed;
    return true;
}

std::string FormatLedRanges(const std::vector<LedRange>& ranges, bool withShare) {
    std::string text;
    for (const LedRange& r : ranges) {
        if (!text.empty()) text += '+';
        text += r.row == BeamRow::X ? "x:" : "y:";
        text += std::to_string(r.first);
        // A single LED is written without a dash, as "x:40".
        if (r.last != r.first) text += "-" + std::to_string(r.last);
        if (withShare) text += ":" + FormatReal(r.share);
    }
    // An empty list is written as "none", which ParseLedRanges reads back as empty.
    return text.empty() ? "none" : text;
}

void ApplyBeamFaults(const BeamFaults& faults, const tessellor::model::BeamModel& model, std::vector<uint16_t>& words,
                     std::mt19937& random) {
    // With no faults the words stay as they are and no random numbers are drawn.
    if (faults.Empty()) return;
    const auto& frame = model.frame();
    // half comes from integer division: 5 beams give directions -2 .. 2.
    const int half = frame.geometry.beamsX / 2;
    DarkenRow(
        faults, BeamRow::X, model.nX(), frame.extraX, half, model, [&](int i) { return model.XWordIndex(i); },
        [&](int i, int k) { return i + k * frame.geometry.gapX; }, words, random);
    DarkenRow(
        faults, BeamRow::Y, model.nY(), frame.extraY, frame.geometry.beamsY / 2, model,
        [&](int j) { return model.YWordIndex(j); }, [&](int j, int k) { return j - k * frame.geometry.gapY; }, words,
        random);
}

}  // namespace skyplate::emulator
