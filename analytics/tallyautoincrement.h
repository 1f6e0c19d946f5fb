#pragma once

#include <cstdint>
#include <map>

// Numbered counters of the process: 1 numbers a session's errors, 2 its
// event records.
class TallyAutoIncrement {
public:
    using Counters = std::map<int32_t, int32_t>;

    static TallyAutoIncrement& instance();

    // The counter's last value plus one, or 1 for an unused counter.
    int32_t nextCountFor(int32_t counter);
    void resetAll();

    const Counters& counters() const { return counters_; }
    void setCounters(const Counters& counters) { counters_ = counters; }

private:
    Counters counters_;
};
