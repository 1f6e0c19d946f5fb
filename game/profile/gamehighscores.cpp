/*
 * Ranks the adventure scores of enabled profiles together with default entries from a data file.
 * Loaded rows stay in m_defaults, while m_live is derived from them and from the profiles, and is
 * rebuilt whenever scores may have changed. A finished game is therefore entered in its profile's
 * own record first, and the table follows by rebuilding. The two arrays own separate copies of
 * their names, so either can be freed alone.
 */
#include "game/profile/gamehighscores.h"

#include <cstdio>

#include "engine/common/str.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gamedatablock.h"

namespace {

// Group names outlive the declarations that point at them.
char g_groups[gameHighScores::ENTRIES][16];

void declare(objType* t)
{
    // Binds rows of m_defaults only, so loading never writes m_live. With i = 9 the group is
    // "HighScore_10" and the offset lies nine entries into the array.
    for (int i = 0; i < gameHighScores::ENTRIES; ++i) {
        snprintf(g_groups[i], sizeof(g_groups[i]), "HighScore_%02u", static_cast<unsigned>(i + 1) % 100u);
        const int32_t at =
            OBJ_OFFSET(gameHighScores, m_defaults) + i * static_cast<int32_t>(sizeof(gameHighScores::Entry));
        t->setGroup(g_groups[i]);
        t->addText("Name", at + static_cast<int32_t>(offsetof(gameHighScores::Entry, name)), 0, nullptr);
        t->addInt64("Score", at + static_cast<int32_t>(offsetof(gameHighScores::Entry, score)), 0);
    }
    t->setGroup(nullptr);
}

const uint32_t kNoName[1] = {0};

// Replaces the name the entry owns. The old text is freed before the copy is made, so name must
// not point at entry.name itself.
void copyName(gameHighScores::Entry& entry, const uint32_t* name)
{
    memFree(MEM_MAIN, entry.name);
    entry.name = strCopyWide(name ? name : kNoName);
}

// The adventure record of the profile's own level set, when the profile
// counts: enabled game settings.
Zarvo_GameMode_Base* adventureOf(Profile* profile)
{
    Zarvo1_Profile* settings = profile ? dynamic_cast<Zarvo1_Profile*>(profile->getSettings()) : nullptr;
    if (!settings || !settings->m_enabled)
        return nullptr;
    const int set = (settings->m_levelSet == 1 || settings->m_levelSet == 2) ? settings->m_levelSet : 0;
    return settings->modeRecord(set, Zarvo_Profile::RK_ADVENTURE);
}

}  // namespace

objType gameHighScores::s_type("gameHighScores", &Object::s_type, objCreate<gameHighScores>, declare);

gameHighScores::gameHighScores() : m_defaults(), m_live(), m_profiles(nullptr) { }

gameHighScores::~gameHighScores()
{
    for (int i = 0; i < ENTRIES; ++i) {
        memFree(MEM_MAIN, m_defaults[i].name);
        memFree(MEM_MAIN, m_live[i].name);
    }
}

ProfileList* gameHighScores::profiles() const
{
    // A list given to setProfileList wins. Otherwise the engine is asked on each call, so a list
    // that appears later is still found.
    if (m_profiles)
        return m_profiles;
    Engine* engine = Engine::s_instance();
    return engine ? engine->profileList() : nullptr;
}

int gameHighScores::load(const char* path)
{
    Object::loadRoot(this, path);
    _rebuildFromProfiles();
    return 1;
}

void gameHighScores::_resetToDefaults()
{
    for (int i = 0; i < ENTRIES; ++i) {
        copyName(m_live[i], m_defaults[i].name);
        m_live[i].score = m_defaults[i].score;
    }
}

void gameHighScores::_rebuildFromProfiles()
{
    _resetToDefaults();
    ProfileList* list = profiles();
    if (!list)
        return;
    for (const ObjectNode* n = list->firstChildNode(); n; n = n->next) {
        Profile* profile = dynamic_cast<Profile*>(n->child);
        Zarvo_GameMode_Base* record = adventureOf(profile);
        if (!record)
            continue;
        for (int64_t candidate : record->m_score) {
            int at = 0;
            // Equal scores let the newcomer in ahead: 500 put into 900, 500, 300 lands at index 1.
            // A candidate below all ten entries is dropped.
            while (at < ENTRIES && m_live[at].score > candidate)
                ++at;
            if (at == ENTRIES)
                continue;
            // The shift copies name pointers, not texts. The last name is freed first because it
            // falls off the end, and the slot at `at` is then nulled because its old text now
            // belongs to the next entry; otherwise copyName would free it there.
            memFree(MEM_MAIN, m_live[ENTRIES - 1].name);
            for (int i = ENTRIES - 1; i > at; --i)
                m_live[i] = m_live[i - 1];
            m_live[at].name = nullptr;
            copyName(m_live[at], profile->getProfileName());
            m_live[at].score = candidate;
        }
    }
}

const uint32_t* gameHighScores::getName(int index) const
{
    return (index >= 0 && index < ENTRIES) ? m_live[index].name : nullptr;
}

int64_t gameHighScores::getScore(int index) const
{
    return (index >= 0 && index < ENTRIES) ? m_live[index].score : 0;
}

int gameHighScores::submitScore(int clientIndex, const gameScore* score, const gameProgress* progress)
{
    Profile* profile = nullptr;
    ProfileList* list = profiles();
    for (const ObjectNode* n = list ? list->firstChildNode() : nullptr; n && !profile; n = n->next) {
        Profile* candidate = dynamic_cast<Profile*>(n->child);
        if (candidate && candidate->getClient() == clientIndex && clientIndex >= 0)
            profile = candidate;
    }
    Zarvo_GameMode_Base* record = adventureOf(profile);
    if (!score || !record)
        return 0;
    // A won game's end counts its entry once.
    if (const Zarvo1_Adventure* adventure = dynamic_cast<const Zarvo1_Adventure*>(record))
        if (progress && adventure->endedAgain(progress->gameNumber))
            return 0;
    // Brings the table up to date before the snapshot, so the later comparison shows only what
    // this score changed.
    _rebuildFromProfiles();
    int64_t before[ENTRIES];
    for (int i = 0; i < ENTRIES; ++i)
        before[i] = m_live[i].score;
    int at = 0;
    // In the profile's own record an equal score files below the older one. The search relies on
    // m_score being in descending order.
    while (at < Zarvo_GameMode_Base::HIGH_SCORES && !(record->m_score[at] < score->score))
        ++at;
    if (at == Zarvo_GameMode_Base::HIGH_SCORES) {
        _rebuildFromProfiles();
        return 0;
    }
    for (int i = Zarvo_GameMode_Base::HIGH_SCORES - 1; i > at; --i) {
        record->m_score[i] = record->m_score[i - 1];
        record->m_stage[i] = record->m_stage[i - 1];
        record->m_level[i] = record->m_level[i - 1];
    }
    record->m_score[at] = score->score;
    record->m_stage[at] = progress ? progress->stage : 1;
    record->m_level[at] = progress ? progress->level : 1;
    _rebuildFromProfiles();
    profile->saveSettings();
    // With 900, 700, 500 before and 800 submitted, the table reads 900, 800, 700; index 1 differs
    // first, so the result is 2. Changes that begin below the sixth place give 0.
    for (int i = 0; i < NEW_PLACES; ++i)
        if (m_live[i].score != before[i])
            return i + 1;
    return 0;
}
