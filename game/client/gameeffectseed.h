#pragma once

#include <cstdint>

struct RandomState;

// Frames drawn while a loader works pass no game time, and how many there
// are depends on the machine; the screen's effects draw random numbers in
// them all the same, and the effects alive through them draw on for a while
// after. Some effects time the rules (a collapse lasts as long as its burst
// and its sound, whose pitch is drawn), so in a replayable run the effects'
// sequence starts again from the run's seed when game time moves on after
// such frames and on every new screen: what follows no longer depends on
// how many there were.
class gameEffectSeed {
public:
    // Once per frame, told whether the frame's clock moved and whether the
    // screen changed; seed is the run's fixed seed, or null when the run
    // follows the clock (the sequence is then left alone).
    void frame(bool timeMoved, bool newScreen, const uint32_t* seed, RandomState* effects);

private:
    uint32_t m_timedFrames = 0;
    bool m_still = true;
};
