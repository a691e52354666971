#pragma once
// The times of the last events of one kind (scans, touches), for rates over a recent span: a ring of time
// points that the writer fills in order. Not thread-safe; its owner guards it.
#include <chrono>
#include <cstddef>
#include <vector>

namespace skyplate::service::engine {

class RecentEvents {
public:
    using Clock = std::chrono::steady_clock;

    explicit RecentEvents(size_t capacity) : times_(capacity) {}

    void Add(Clock::time_point at) {
        times_[next_] = at;
        next_ = (next_ + 1) % times_.size();
        if (count_ < times_.size()) ++count_;
    }
    // Events within `span` before `now`; at most the capacity.
    size_t Within(Clock::time_point now, Clock::duration span) const {
        size_t found = 0;
        for (size_t i = 0; i < count_; ++i) {
            const size_t slot = (next_ + times_.size() - 1 - i) % times_.size();
            if (now - times_[slot] > span) break;
            ++found;
        }
        return found;
    }
    void Clear() { count_ = next_ = 0; }

private:
    std::vector<Clock::time_point> times_;
    size_t next_ = 0;
    size_t count_ = 0;
};

}  // namespace skyplate::service::engine
