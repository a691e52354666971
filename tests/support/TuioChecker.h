#pragma once
// Checks a stream of TUIO 1.1 bundles as a strict client would take them: every datagram is decoded by
// the OSC 1.0 rules (OscStrict.h), every profile in a bundle has one alive and one fseq (its last
// message), fseq grows per source, every set names a session in alive and only once, a new session has
// its set in the bundle that first lists it. In the standard profile also: a session once removed never
// comes back, no session is in two sources, and the velocities agree with the positions.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/OscStrict.h"

namespace skyplate::tests {

// One /tuio/2Dcur touch as a client keeps it after a bundle.
struct CursorState {
    float x = 0, y = 0, vx = 0, vy = 0, accel = 0;
};

class TuioChecker {
public:
    explicit TuioChecker(bool standardProfile) : standard_(standardProfile) {}

    // One datagram, received at arrivedUs (a monotonic clock).
    void Feed(const std::string& datagram, int64_t arrivedUs);

    // Velocity agreement over windows of at least windowUs in which a touch moved at least minDistance
    // at a steady pace (the speeds of the window's two halves within 10 % of each other: while a touch
    // speeds up or slows down, any velocity made from past positions lags behind): the sum of reported
    // velocity times elapsed time against the displacement, within tolerance of it. Returns the number of
    // windows checked; each disagreement is an error.
    size_t CheckVelocities(int64_t windowUs = 200000, double minDistance = 0.03, double tolerance = 0.10);

    const std::vector<std::string>& Errors() const { return errors_; }
    size_t Bundles() const { return bundles_; }
    // Sources seen ("" for bundles without a source message).
    std::set<std::string> Sources() const;
    // Every session that was ever alive, by source.
    const std::map<std::string, std::set<int32_t>>& SessionsBySource() const { return sessionsBySource_; }
    // The /tuio/2Dcur sessions alive after the last bundle of each source, with their values.
    const std::map<std::string, std::map<int32_t, CursorState>>& Cursors() const { return cursors_; }
    // The alive lists of /tuio/2Dcur of every bundle, in order, with the bundle's source.
    struct AliveRecord {
        std::string source;
        int64_t arrivedUs;
        std::vector<int32_t> alive;
    };
    const std::vector<AliveRecord>& AliveHistory() const { return aliveHistory_; }
    // "session: (x, y) .. (x, y) in N bundles" for every /tuio/2Dcur session: for failure messages.
    std::string DescribeSessions() const;

private:
    struct Block {  // one profile's messages within a bundle
        std::string source;
        bool hasSource = false;
        int alives = 0, fseqs = 0;
        std::vector<int32_t> alive;
        std::vector<const OscMessage*> sets;
        int32_t fseq = 0;
        bool fseqLast = false;
    };
    struct Sample {
        int64_t at;
        CursorState state;
    };

    void Error(const std::string& text);
    bool Collect(const OscBundle& bundle, std::map<std::string, Block>& blocks);
    void CheckBlock(const std::string& profile, const Block& block, int64_t arrivedUs);
    void ApplyCursors(const std::string& source, const Block& block, int64_t arrivedUs);

    bool standard_;
    size_t bundles_ = 0;
    std::vector<std::string> errors_;
    std::map<std::string, int32_t> lastFseq_;             // by profile + source
    std::map<std::string, std::set<int32_t>> lastAlive_;  // by profile + source
    std::map<std::string, std::set<int32_t>> removed_;    // by profile
    std::map<std::string, std::string> sessionSource_;    // by profile + session: where it lives
    std::map<std::string, std::set<int32_t>> sessionsBySource_;
    std::map<std::string, std::map<int32_t, CursorState>> cursors_;
    std::map<int32_t, std::vector<Sample>> samples_;  // by /tuio/2Dcur session
    std::vector<AliveRecord> aliveHistory_;
};

}  // namespace skyplate::tests
