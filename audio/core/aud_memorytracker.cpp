/*
 * Sorts reported bytes into two banks of counters, one counter per category bit, alongside a
 * running total. Adding and reading share the same bit-to-index check, so an invalid bit adds
 * nothing and reads as zero. Masked sums are computed on demand from the counters.
 */
#include "audio/core/aud_memorytracker.h"

namespace AUD {

namespace {
// Index of a single set bit below 1 << limit, or -1.
int singleBitIndex(unsigned int bit, int limit)
{
    // Clearing the lowest set bit leaves zero only for a single bit: 0x100 & 0xFF is 0, giving
    // index 8, while 0x180 & 0x17F is 0x100 and is refused.
    if (bit == 0 || (bit & (bit - 1)) != 0)
        return -1;
    for (int i = 0; i < limit; ++i)
        if (bit == (1u << i))
            return i;
    return -1;
}
}  // namespace

void MemoryTracker::clear()
{
    for (unsigned int& c : mBank0)
        c = 0;
    for (unsigned int& c : mBank1)
        c = 0;
    mTotal = 0;
}

void MemoryTracker::add(MemoryTracker* tracker, int bank, unsigned int bit, unsigned int bytes)
{
    if (!tracker)
        return;
    // Any bank number other than 1 selects bank 0.
    bool second = bank == 1;
    int index = singleBitIndex(bit, second ? BANK1_COUNT : BANK0_COUNT);
    if (index < 0)
        return;
    (second ? tracker->mBank1 : tracker->mBank0)[index] += bytes;
    tracker->mTotal += bytes;
}

unsigned int MemoryTracker::getTotal(unsigned int bank0Mask, unsigned int bank1Mask) const
{
    unsigned int total = 0;
    for (int i = 0; i < BANK0_COUNT; ++i)
        if (bank0Mask & (1u << i))
            total += mBank0[i];
    // Only bits up to 0x1000000 of the second bank take part in totals.
    for (int i = 0; i < 25; ++i)
        if (bank1Mask & (1u << i))
            total += mBank1[i];
    return total;
}

unsigned int MemoryTracker::getCounter(int bank, unsigned int bit) const
{
    bool second = bank == 1;
    int index = singleBitIndex(bit, second ? BANK1_COUNT : BANK0_COUNT);
    if (index < 0)
        return 0;
    return (second ? mBank1 : mBank0)[index];
}

}  // namespace AUD
