/*
 * Holds the player's settings and cheats, reports the settings to analytics, and updates the
 * statistics and level counts of the profile classes built on it. Statistics are found by group
 * and key among the declared properties, so a subclass's counters can be changed without being
 * known here. Level wins and losses go through stageTableFor, which asks the virtual modeRecord
 * for a record and takes its stage table. Without a table, additions do nothing and reads give 0.
 */
#include "game/profile/zarvoprofile.h"

#include <cstring>

#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/psanalytics.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gamemode.h"

const int64_t Zarvo_Profile::s_lifetimeScoreMax = 9999999999LL;

namespace {

void declareZarvoProfile(objType* t)
{
    t->addBool("DontShowHelp", OBJ_OFFSET(Zarvo_Profile, m_dontShowHelp), false);
    t->addInt("AimMode", OBJ_OFFSET(Zarvo_Profile, m_aimMode), 1);
    t->addInt64("RankScore", OBJ_OFFSET(Zarvo_Profile, m_rankScore), 0);
    t->addInt("LevelSet", OBJ_OFFSET(Zarvo_Profile, m_levelSet), 2);
    t->addBool("RateAppShown", OBJ_OFFSET(Zarvo_Profile, m_rateAppShown), false);
    t->setGroup("Controls");
    t->addBool("MovementOffset", OBJ_OFFSET(Zarvo_Profile, m_movementOffset), true);
    t->addBool("SwappingMultitouch", OBJ_OFFSET(Zarvo_Profile, m_swappingMultitouch), false);
    t->addBool("FiringRelease", OBJ_OFFSET(Zarvo_Profile, m_firingRelease), false);
    t->setGroup("Cheats");
    t->addBool("UnlockLevels", OBJ_OFFSET(Zarvo_Profile, m_unlockLevels), false);
    t->addBool("UnlockStages", OBJ_OFFSET(Zarvo_Profile, m_unlockStages), false);
    t->addBool("UnlockChallenge", OBJ_OFFSET(Zarvo_Profile, m_unlockChallenge), false);
    t->addBool("SuperEasyMode", OBJ_OFFSET(Zarvo_Profile, m_superEasyMode), false);
    t->setGroup(nullptr);
}

// The property of a group and key along the class chain, or null.
const objProperty* findGroupedProperty(const objType* type, const char* group, const char* key)
{
    // The search starts at the most derived type, so a subclass's property hides a parent's with
    // the same group and key. Properties declared outside a group, such as RankScore, are never
    // found.
    for (; type; type = type->parent())
        for (const objProperty* p = type->properties(); p; p = p->next)
            if (p->group && std::strcmp(p->group, group) == 0 && std::strcmp(p->name, key) == 0)
                return p;
    return nullptr;
}

}  // namespace

objType Zarvo_Profile::s_type("Zarvo_Profile", &AppProfile::s_type, objCreate<Zarvo_Profile>, declareZarvoProfile);

// Phones start with aim mode 2, which reportSettings calls Shot Beam, other devices with 1, the
// Reticle.
Zarvo_Profile::Zarvo_Profile()
    : m_dontShowHelp(false),
      m_aimMode(ps_isPhone() ? 2 : 1),
      m_rankScore(0),
      m_levelSet(2),
      m_rateAppShown(false),
      m_movementOffset(true),
      m_swappingMultitouch(false),
      m_firingRelease(false),
      m_unlockLevels(false),
      m_unlockStages(false),
      m_unlockChallenge(false),
      m_superEasyMode(false)
{
}

void Zarvo_Profile::reportSettings()
{
    Application* app = Application::instance();
    psAnalytics* analytics = app ? app->analytics() : nullptr;
    if (!analytics)
        return;
    const char* aim = m_aimMode == 2 ? "Shot Beam" : (m_aimMode == 1 ? "Reticle" : "None");
    // Counts as enabled only when the setting is on and there is a non-empty player id.
    const bool gameCenter = m_gcEnabled && m_playerId && *m_playerId;
    psAnalyticsParams params;
    params.append({"Autoplay", m_autoplay ? "true" : "false"});
    params.append({"Aiming Mode", aim});
    params.append({"Movement Mode", m_movementOffset ? "Offset" : "Exact"});
    params.append({"Firing Mode", m_firingRelease ? "Release" : "Tap"});
    params.append({"Swapping Mode", m_swappingMultitouch ? "Multitouch" : "Swipe"});
    params.append({"Game Center", gameCenter ? "Enabled" : "Disabled"});
    analytics->logEventWithParameters("Profile Settings", params);
}

// With raise set, amount is a new best and replaces only a smaller value: 5 leaves 7 as it is.
// Otherwise it is added, giving 12. Returns 1 when the property was found and has a handled number
// type, even if the value stayed the same.
int Zarvo_Profile::changeStatistic(const char* group, const char* key, double amount, int raise)
{
    const objProperty* p = (group && key) ? findGroupedProperty(getType(), group, key) : nullptr;
    if (!p)
        return 0;
    // The offset is applied to the address of the Object base, hence the cast before the
    // arithmetic.
    char* at = reinterpret_cast<char*>(static_cast<Object*>(this)) + p->offset;
    switch (p->code) {
    case OBJ_INT: {
        int32_t& v = *reinterpret_cast<int32_t*>(at);
        // A double holds every 32-bit value exactly, so the sum can pass the limit and be clamped
        // instead of overflowing: 2147483000 + 1000 is stored as 2147483647. A fraction is
        // dropped.
        const double next = raise ? (amount > v ? amount : v) : v + amount;
        v = next > 2147483647.0 ? 2147483647 : (next < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(next));
        return 1;
    }
    case OBJ_INT64: {
        int64_t& v = *reinterpret_cast<int64_t*>(at);
        // The fraction of amount is dropped before it is added. The result is kept between 0 and
        // the maximum: 9999999990 + 25 is stored as 9999999999.
        int64_t next = raise ? (static_cast<int64_t>(amount) > v ? static_cast<int64_t>(amount) : v)
                             : v + static_cast<int64_t>(amount);
        // The lifetime score is the only 64-bit statistic; ranks read it.
        next = next < 0 ? 0 : (next > s_lifetimeScoreMax ? s_lifetimeScoreMax : next);
        v = next;
        return 1;
    }
    case OBJ_FLOAT: {
        float& v = *reinterpret_cast<float*>(at);
        v = raise ? (static_cast<float>(amount) > v ? static_cast<float>(amount) : v) : v + static_cast<float>(amount);
        return 1;
    }
    // Other property types are left unchanged and give 0, the same answer as an unknown key.
    default: return 0;
    }
}

int Zarvo_Profile::hasCheat(const char* name) const
{
    if (!name)
        return 0;
    // The names are the keys of the Cheats group and have to match exactly, case included. An
    // unknown name gives the same 0 as a cheat that is off.
    const struct {
        const char* name;
        bool value;
    } cheats[] = {{"UnlockLevels", m_unlockLevels}, {"UnlockStages", m_unlockStages},
        {"UnlockChallenge", m_unlockChallenge}, {"SuperEasyMode", m_superEasyMode}};
    for (const auto& c : cheats)
        if (std::strcmp(c.name, name) == 0)
            return c.value ? 1 : 0;
    return 0;
}

Z1_Adventure_Difficulty* Zarvo_Profile::stageTableFor(int gameMode, int difficulty) const
{
    if (!gameModeIsAdventure(gameMode) || difficulty < 0 || difficulty > 3)
        return nullptr;
    // The challenge has a record of its own. The other difficulties share the adventure record, so
    // their wins on a level add up in one cell.
    Zarvo_GameMode_Base* record =
        modeRecord(gameModeLevelSet(gameMode), difficulty == GAME_CHALLENGE_DIFFICULTY ? RK_CHALLENGE : RK_ADVENTURE);
    // The cast gives null both for a missing record and for one that keeps no stage table.
    Zarvo_StagedRecord* staged = dynamic_cast<Zarvo_StagedRecord*>(record);
    return staged ? staged->stageTable() : nullptr;
}

void Zarvo_Profile::addLevelWin(int gameMode, int difficulty, int stage, int level)
{
    Z1_Adventure_Difficulty* table = stageTableFor(gameMode, difficulty);
    // Stage and level count from 1; outside the table cell returns null and the win is dropped.
    if (int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::wins, stage, level) : nullptr)
        ++*cell;
}

void Zarvo_Profile::addLevelLoss(int gameMode, int difficulty, int stage, int level)
{
    Z1_Adventure_Difficulty* table = stageTableFor(gameMode, difficulty);
    if (int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::losses, stage, level) : nullptr)
        ++*cell;
}

int32_t Zarvo_Profile::getLevelWins(int gameMode, int difficulty, int stage, int level) const
{
    Z1_Adventure_Difficulty* table = stageTableFor(gameMode, difficulty);
    const int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::wins, stage, level) : nullptr;
    // 0 can mean no wins, no table or a level out of range; callers cannot tell these apart.
    return cell ? *cell : 0;
}

int32_t Zarvo_Profile::getLevelLosses(int gameMode, int difficulty, int stage, int level) const
{
    // Only looks the table up; reading a count never creates one.
    Z1_Adventure_Difficulty* table = stageTableFor(gameMode, difficulty);
    const int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::losses, stage, level) : nullptr;
    return cell ? *cell : 0;
}
