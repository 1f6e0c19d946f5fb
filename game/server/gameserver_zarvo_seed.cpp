/*
 * Keeps a random seed for each server and one for the whole program. Each has a flag beside its
 * value, so 0 is a seed like any other.
 */
#include "game/server/gameserver_zarvo.h"

namespace {

// Chosen once by the program before any server is made.
gameServer_Zarvo::Seed g_programSeed = {false, 0};

}  // namespace

void gameServer_Zarvo::setSeed(uint32_t seed)
{
    m_seed = {true, seed};
}

bool gameServer_Zarvo::seedOf(uint32_t* seed) const
{
    // A null pointer only asks whether a seed was given; without one the caller's value stays
    // unchanged.
    if (m_seed.given && seed)
        *seed = m_seed.value;
    return m_seed.given;
}

void gameServer_Zarvo::s_setProgramSeed(uint32_t seed)
{
    g_programSeed = {true, seed};
}

bool gameServer_Zarvo::s_fixedSeedOf(uint32_t* seed)
{
    if (g_programSeed.given && seed)
        *seed = g_programSeed.value;
    return g_programSeed.given;
}

gameServer_Zarvo::Seed gameServer_Zarvo::s_programSeed()
{
    return g_programSeed;
}
