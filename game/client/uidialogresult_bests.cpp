/*
 * Supplies the two scores a finished level is compared with: the current player's own record and
 * the highest among the enabled profiles. s_clientBests() finds the client's profile and the
 * engine's profile list and hands them to s_profileBests(), which reads each profile through the
 * same settings check and the same record lookup. A missing record travels as -1, while a return
 * of 0 means that neither output was written.
 */
#include "engine/client/enclientlocalfull.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "game/client/uidialogrecords.h"
#include "game/client/uidialogresult.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"

namespace {

// The game's settings of a profile; the class is known by name, so linking
// the dialogs does not decide which settings class the game uses.
const Zarvo_Profile* gameSettings(const Profile* profile)
{
    const objType* game = objType::s_findType("Zarvo1_Profile");
    AppProfile* settings = profile ? profile->getSettings() : nullptr;
    // The type must be registered as well as matched: if the name is not found, every profile is
    // turned down and there are no bests.
    return game && settings && settings->getType()->isA(game) ? dynamic_cast<const Zarvo_Profile*>(settings) : nullptr;
}

// The result a profile keeps for the level in its own level set; -1 for none.
int64_t levelRecord(const Zarvo_Profile* s, int gameMode, int difficulty, int stage, int level, int survival)
{
    if (survival) {
        const Zarvo1_LevelRecords* r =
            dynamic_cast<const Zarvo1_LevelRecords*>(s->modeRecord(s->m_levelSet, Zarvo_Profile::RK_SURVIVAL));
        // Records are stored from index 0, while stage carries the mode's offset. With an offset
        // of 25, stage 27 is map 2 and reads m_recordScore[1].
        const int map = stage - uiDialogRecords::stageOffset(gameMode);
        return r && map >= 1 && map <= Zarvo1_LevelRecords::MAPS ? r->m_recordScore[map - 1] : -1;
    }
    // gameMode plays no part here: the profile's own level set picks the table, so set 2 asks for
    // 8.
    Z1_Adventure_Difficulty* table = s->stageTableFor(s->m_levelSet * 4, difficulty);
    const int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::record, stage, level) : nullptr;
    return cell ? *cell : -1;
}

}  // namespace

int uiDialogResult::s_profileBests(const Profile* current, const ProfileList* profiles, int gameMode, int difficulty,
    int stage, int level, int survival, int64_t* personal, int64_t* overall)
{
    const Zarvo_Profile* own = gameSettings(current);
    if (!own)
        return 0;
    *personal = levelRecord(own, gameMode, difficulty, stage, level, survival);
    int64_t best = -1;
    for (const ObjectNode* n = profiles ? profiles->firstChildNode() : nullptr; n; n = n->next) {
        const Profile* profile =
            n->child && n->child->getType()->isA(&Profile::s_type) ? static_cast<const Profile*>(n->child) : nullptr;
        const Zarvo_Profile* s = gameSettings(profile);
        // The current player's record counts towards the overall best only if that profile is in
        // the list and enabled.
        if (!s || !s->m_enabled)
            continue;
        const int64_t record = levelRecord(s, gameMode, difficulty, stage, level, survival);
        if (record > best)
            best = record;
    }
    *overall = best;
    return 1;
}

int uiDialogResult::s_clientBests(
    int clientId, int gameMode, int difficulty, int stage, int level, int survival, int64_t* personal, int64_t* overall)
{
    Engine* engine = Engine::s_instance();
    enClientLocalFull* client = engine ? dynamic_cast<enClientLocalFull*>(engine->getClient(clientId)) : nullptr;
    return client &&
        s_profileBests(client->getProfile(), engine->profileList(), gameMode, difficulty, stage, level, survival,
            personal, overall);
}
