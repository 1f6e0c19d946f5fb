#include "game/client/gameeffectseed.h"

#include "engine/platform/random.h"

void gameEffectSeed::frame(bool timeMoved, bool newScreen, const uint32_t* seed, RandomState* effects)
{
    if (!timeMoved) {
        m_still = true;
        return;
    }
    // Mixed with the frames timed so far, so each restart draws anew.
    if ((m_still || newScreen) && seed && effects)
        randomSeed((*seed + 0x9E3779B9u) ^ (m_timedFrames * 0x85EBCA6Bu), effects);
    m_still = false;
    ++m_timedFrames;
}
