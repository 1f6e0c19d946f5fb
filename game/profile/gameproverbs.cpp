/*
 * Loads a list of texts and deals them out in random rounds. m_left counts the texts not yet shown
 * in the current round and must agree with the shown flags, since the draw is made among exactly
 * that many.
 */
#include "game/profile/gameproverbs.h"

#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/random.h"
#include "engine/runtime/objtype.h"

objType gameProverbs::s_type("gameProverbs", &Object::s_type, objCreate<gameProverbs>);

gameProverbs::gameProverbs() : m_count(0), m_left(0), m_proverbs(nullptr) { }

gameProverbs::~gameProverbs()
{
    release();
}

void gameProverbs::release()
{
    for (uint32_t i = 0; i < m_count; ++i)
        memFree(MEM_MAIN, m_proverbs[i].text);
    memFree(MEM_GAME, m_proverbs);
    m_proverbs = nullptr;
    m_count = m_left = 0;
}

int gameProverbs::load(const char* path)
{
    release();
    GVFileIter cursor(path, GVFileIter::READ);
    if (!path || cursor.load(1) != 1) {
        logWarning("uiDialogLevelComplete::_postLoad(): Failed to load proverbs file.\f");
        return 0;
    }
    // The groups are counted in a first pass to size the array, then read in a second. A file
    // without groups still succeeds and leaves the list empty.
    uint32_t groups = 0;
    for (int more = cursor.firstGroup(); more; more = cursor.nextGroup())
        ++groups;
    if (groups)
        cursor.endGroup();
    if (!groups)
        return 1;
    m_proverbs = static_cast<Proverb*>(memAlloc(MEM_GAME, groups * sizeof(Proverb)));
    for (uint32_t i = 0; i < groups; ++i)
        m_proverbs[i] = Proverb {nullptr, false};
    m_count = m_left = groups;
    uint32_t i = 0;
    for (int more = cursor.firstGroup(); more && i < groups; more = cursor.nextGroup(), ++i)
        cursor.indexedText(0, &m_proverbs[i].text, "");
    cursor.endGroup();
    return 1;
}

const uint32_t* gameProverbs::getRandomProverb()
{
    if (!m_count)
        return nullptr;
    if (!m_left) {
        for (uint32_t i = 0; i < m_count; ++i)
            m_proverbs[i].shown = false;
        m_left = m_count;
    }
    // Picks the skip-th text not yet shown. With five texts, 1 and 3 shown and skip 1, index 0
    // uses up the skip and index 2 is chosen.
    uint32_t skip = m_left == 1 ? 0 : randomNext() % m_left;
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_proverbs[i].shown)
            continue;
        if (skip-- == 0) {
            chosen = i;
            break;
        }
    }
    --m_left;
    m_proverbs[chosen].shown = true;
    return m_proverbs[chosen].text;
}
