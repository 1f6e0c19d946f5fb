#ifndef AUD_MEMORYTRACKER_H
#define AUD_MEMORYTRACKER_H

namespace AUD {

// Accumulates the bytes of a memory report by category bit.
class MemoryTracker {
public:
    static const int BANK0_COUNT = 22;
    static const int BANK1_COUNT = 26;

    void clear();
    // Adds to the counter of `bit`, which must be exactly one of the bank's
    // bits; anything else is ignored. A null tracker does nothing.
    static void add(MemoryTracker* tracker, int bank, unsigned int bit, unsigned int bytes);
    void add(int bank, unsigned int bit, unsigned int bytes) { add(this, bank, bit, bytes); }
    unsigned int getTotal(unsigned int bank0Mask, unsigned int bank1Mask) const;
    unsigned int getCounter(int bank, unsigned int bit) const;
    unsigned int getGrandTotal() const { return mTotal; }

    // The count-once wrapper of every object's report: with a tracker an
    // object is counted the first time only; a null tracker resets it.
    template <class Report> static int countOnce(bool& counted, MemoryTracker* tracker, Report report)
    {
        if (tracker && counted)
            return 0;
        const int result = report();
        if (result != 0)
            return result;
        counted = tracker != nullptr;
        return 0;
    }

    // A whole report of an object: re-arm it (`count` with null), count it
    // into a fresh tracker, copy the counters to details and the masked sum
    // to total (either may be null).
    template <class Count>
    static int report(
        Count count, unsigned int bank0Mask, unsigned int bank1Mask, unsigned int* total, MemoryTracker* details)
    {
        MemoryTracker tracker;
        tracker.clear();
        int result = count(nullptr);
        if (result == 0)
            result = count(&tracker);
        if (result != 0)
            return result;
        if (details)
            *details = tracker;
        if (total)
            *total = tracker.getTotal(bank0Mask, bank1Mask);
        return 0;
    }

private:
    unsigned int mBank0[BANK0_COUNT] = {};
    unsigned int mBank1[BANK1_COUNT] = {};
    unsigned int mTotal = 0;
};

}  // namespace AUD

#endif
