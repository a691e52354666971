/*
 * Checks a stream of TUIO datagrams against the protocol's rules and records cursor motion for a
 * later check. Feed decodes each datagram, Collect groups its messages by profile address into
 * blocks, and CheckBlock applies rules within the bundle and across bundles, keyed by profile and
 * source: fseq must rise, and each new alive session needs a set; with standard_ set, sessions may
 * never return or change source. For the cursor profile ApplyCursors keeps what a client would
 * hold and adds one sample per alive session per bundle, and CheckVelocities later compares these
 * with the reported velocities. Errors are kept with their bundle number, at most 50.
 */
#include "tests/support/TuioChecker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Protocol/TuioAddresses.h"

namespace skyplate::tests {

namespace {
const char* const kCursor = protocol::kTuioCursorAddress;
const char* const kBlob = protocol::kTuioBlobAddress;

// The type tags of a set message by profile: session, then the profile's floats.
std::string SetTypes(const std::string& profile) {
    // Example: the cursor profile gives "si" plus 5 'f', 7 tags in all; the blob profile gives 13.
    return profile == kBlob ? "si" + std::string(11, 'f') : "si" + std::string(5, 'f');
}
}  // namespace

void TuioChecker::Error(const std::string& text) {
    // Errors past 50 are dropped; bundles_ is already counted when this runs, so the first bundle
    // is reported as bundle 1.
    if (errors_.size() < 50) errors_.push_back("bundle " + std::to_string(bundles_) + ": " + text);
}

void TuioChecker::Feed(const std::string& datagram, int64_t arrivedUs) {
    // Counted before decoding, so undecodable datagrams still advance the bundle number.
    ++bundles_;
    OscBundle bundle;
    std::string error;
    if (!DecodeBundle(datagram, bundle, error)) return Error("not OSC 1.0: " + error);
    // A wrong time tag is reported, but the bundle is still checked.
    if (bundle.timeTag != 1) Error("time tag is not 1 (immediately)");
    std::map<std::string, Block> blocks;
    // A structural error in Collect stops this bundle before any state is updated, so it leaves
    // later fseq and session checks unaffected.
    if (!Collect(bundle, blocks)) return;
    if (blocks.count(kCursor) == 0) Error("no /tuio/2Dcur message");
    for (const auto& [profile, block] : blocks) CheckBlock(profile, block, arrivedUs);
}

bool TuioChecker::Collect(const OscBundle& bundle, std::map<std::string, Block>& blocks) {
    for (const OscMessage& message : bundle.messages) {
        if (message.address != kCursor && message.address != kBlob) {
            Error("unknown address " + message.address);
            return false;
        }
        Block& block = blocks[message.address];
        if (message.types.empty() || message.types[0] != 's') {
            Error(message.address + " message without its command word");
            return false;
        }
        const std::string& command = message.arguments[0].s;
        // Reset by every message of the profile and set only by fseq, so fseqLast ends true only
        // when fseq was that profile's last message.
        block.fseqLast = false;
        if (command == "source") {
            // source may come only once, before any alive, and with exactly two string tags.
            if (message.types != "ss" || block.hasSource || block.alives > 0) {
                Error("misplaced or malformed source");
                return false;
            }
            block.hasSource = true;
            block.source = message.arguments[1].s;
        } else if (command == "alive") {
            ++block.alives;
            for (size_t k = 1; k < message.arguments.size(); ++k) {
                // A non-int32 argument is reported, but its int field is still recorded.
                if (message.types[k] != 'i') Error("alive with a non-int32 argument");
                block.alive.push_back(message.arguments[k].i);
            }
        } else if (command == "set") {
            // Sets with the wrong tags are reported and left out; the rest are kept as pointers
            // into the bundle, valid only while Feed's bundle exists.
            if (message.types != SetTypes(message.address))
                Error(message.address + " set with types " + message.types);
            else
                block.sets.push_back(&message);
        } else if (command == "fseq") {
            ++block.fseqs;
            if (message.types != "si")
                Error("fseq with types " + message.types);
            else
                block.fseq = message.arguments[1].i;
            block.fseqLast = true;
        } else {
            // Unknown commands are reported but, unlike an unknown address, do not stop the
            // bundle.
            Error("unknown command " + command);
        }
    }
    return true;
}

void TuioChecker::CheckBlock(const std::string& profile, const Block& block, int64_t arrivedUs) {
    // A block without a source message has an empty source, which shows as "" here and keys a
    // stream of its own.
    const std::string where = profile + " of \"" + block.source + "\": ";
    // Without exactly one alive and one fseq, with fseq last, nothing else is checked and no state
    // for this source changes.
    if (block.alives != 1 || block.fseqs != 1 || !block.fseqLast) {
        Error(where + "needs exactly one alive and one fseq, fseq last");
        return;
    }
    const std::string key = profile + "|" + block.source;
    // fseq must rise strictly per profile and source: 7 after 7 is an error, and the new value is
    // stored either way.
    if (lastFseq_.count(key) && block.fseq <= lastFseq_[key])
        Error(where + "fseq " + std::to_string(block.fseq) + " after " + std::to_string(lastFseq_[key]));
    lastFseq_[key] = block.fseq;

    const std::set<int32_t> alive(block.alive.begin(), block.alive.end());
    if (alive.size() != block.alive.size()) Error(where + "a session twice in alive");
    std::set<int32_t> setSessions;
    for (const OscMessage* set : block.sets) {
        const int32_t session = set->arguments[1].i;
        if (!alive.count(session)) Error(where + "set for session " + std::to_string(session) + " not in alive");
        if (!setSessions.insert(session).second) Error(where + "two sets for session " + std::to_string(session));
    }
    // before is the previous alive set for this profile and source, empty on its first bundle, so
    // in that bundle every alive session needs a set.
    std::set<int32_t>& before = lastAlive_[key];
    for (int32_t session : alive) {
        if (before.count(session)) continue;
        if (!setSessions.count(session)) Error(where + "new session " + std::to_string(session) + " without its set");
        if (!standard_) continue;
        // removed_ is per profile across all sources, so a session id that left any source may not
        // reappear in any.
        if (removed_[profile].count(session)) Error(where + "session " + std::to_string(session) + " came back");
        const std::string sessionKey = profile + "|" + std::to_string(session);
        // The first source a session appears in becomes its home; a later appearance in another
        // source is reported.
        auto [home, fresh] = sessionSource_.emplace(sessionKey, block.source);
        if (!fresh && home->second != block.source)
            Error(where + "session " + std::to_string(session) + " also in \"" + home->second + "\"");
    }
    // Sessions missing from this alive are marked removed only after the checks above.
    for (int32_t session : before)
        if (!alive.count(session)) removed_[profile].insert(session);
    before = alive;
    sessionsBySource_[block.source].insert(alive.begin(), alive.end());
    if (profile == kCursor) {
        aliveHistory_.push_back({block.source, arrivedUs, block.alive});
        ApplyCursors(block.source, block, arrivedUs);
    }
}

void TuioChecker::ApplyCursors(const std::string& source, const Block& block, int64_t arrivedUs) {
    std::map<int32_t, CursorState>& cursors = cursors_[source];
    std::map<int32_t, CursorState> next;
    // next holds only alive sessions; one new to this source starts from a default CursorState,
    // because indexing cursors inserts one.
    for (int32_t session : block.alive) next[session] = cursors[session];
    for (const OscMessage* set : block.sets) {
        const auto& a = set->arguments;
        // A set for a session missing from alive still creates an entry in next.
        CursorState& state = next[a[1].i];
        state.x = a[2].f;
        state.y = a[3].f;
        // The classic set carries 0.01, width and height here: no velocities.
        if (standard_) {
            state.vx = a[4].f;
            state.vy = a[5].f;
            state.accel = a[6].f;
        }
    }
    // Sessions no longer alive drop out of cursors here.
    cursors = next;
    // What a client holds after every bundle, sets or not: the velocity check's samples.
    for (const auto& [session, state] : cursors) samples_[session].push_back({arrivedUs, state});
}

size_t TuioChecker::CheckVelocities(int64_t windowUs, double minDistance, double tolerance) {
    size_t checked = 0;
    for (const auto& [session, samples] : samples_) {
        // For each start sample i, j is the first later sample at least windowUs away; j never
        // moves back, so the scan over a session is linear, and it ends once no such j exists.
        size_t j = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            j = std::max(j, i + 1);
            while (j < samples.size() && samples[j].at - samples[i].at < windowUs) ++j;
            if (j >= samples.size()) break;
            const double dx = samples[j].state.x - samples[i].state.x;
            const double dy = samples[j].state.y - samples[i].state.y;
            const double distance = std::hypot(dx, dy);
            // Windows with less motion than minDistance are skipped.
            if (distance < minDistance) continue;
            size_t m = i;
            while (m < j && samples[m].at - samples[i].at < (samples[j].at - samples[i].at) / 2) ++m;
            const auto speed = [&](size_t from, size_t to) {
                return std::hypot(samples[to].state.x - samples[from].state.x,
                                  samples[to].state.y - samples[from].state.y) /
                       static_cast<double>(samples[to].at - samples[from].at);
            };
            // m is the first sample at or past half the window's time span; the average speeds
            // over the two halves are compared.
            const double first = speed(i, m), second = speed(m, j);
            // Only steady motion is checked: speeds of 0.50 and 0.44 differ by 0.06, more than 10
            // % of 0.50, so that window is skipped.
            if (std::fabs(first - second) > 0.1 * std::max(first, second)) continue;
            // A sample's velocity is the motion since the one before it.
            double rx = 0, ry = 0;
            for (size_t k = i + 1; k <= j; ++k) {
                // Microsecond timestamps become seconds, so vx and vy are taken as units per
                // second.
                const double seconds = static_cast<double>(samples[k].at - samples[k - 1].at) / 1e6;
                rx += samples[k].state.vx * seconds;
                ry += samples[k].state.vy * seconds;
            }
            ++checked;
            const double off = std::hypot(rx - dx, ry - dy);
            // Example: a motion of (0.03, 0.04) has distance 0.05, so with tolerance 0.2 the
            // summed velocities may be off by at most 0.01.
            if (off > tolerance * distance)
                Error("session " + std::to_string(session) + ": velocities add up to (" + std::to_string(rx) + ", " +
                      std::to_string(ry) + ") where it moved (" + std::to_string(dx) + ", " + std::to_string(dy) + ")");
        }
    }
    // The count lets a test tell a pass from nothing having been checked.
    return checked;
}

std::string TuioChecker::DescribeSessions() const {
    std::string text;
    char line[160];
    for (const auto& [session, samples] : samples_) {
        // Each entry in samples_ holds at least one sample, since an entry is only created by
        // appending one.
        const CursorState& a = samples.front().state;
        const CursorState& b = samples.back().state;
        std::snprintf(line, sizeof line, "%d: (%.3f, %.3f) .. (%.3f, %.3f) in %zu bundles\n", session, a.x, a.y, b.x,
                      b.y, samples.size());
        text += line;
    }
    return text;
}

std::set<std::string> TuioChecker::Sources() const {
    std::set<std::string> sources;
    // Sources come from the lastFseq_ keys as the text after the first '|', so only sources whose
    // block passed CheckBlock's structure check appear, the empty source included.
    for (const auto& [key, fseq] : lastFseq_) sources.insert(key.substr(key.find('|') + 1));
    return sources;
}

}  // namespace skyplate::tests
