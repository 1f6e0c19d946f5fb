#include "analytics/tallyautoincrement.h"

TallyAutoIncrement& TallyAutoIncrement::instance()
{
    static TallyAutoIncrement counters;
    return counters;
}

int32_t TallyAutoIncrement::nextCountFor(int32_t counter)
{
    auto it = counters_.find(counter);
    // Wraps rather than overflowing; a session never gets that far.
    const int32_t next = it == counters_.end() ? 1 : int32_t(uint32_t(it->second) + 1u);
    counters_[counter] = next;
    return next;
}

void TallyAutoIncrement::resetAll()
{
    counters_.clear();
}
