/*
 * Finds widgets in dialogs, turns game records into achievements and fills the high-score table
 * for the level-flow callbacks. The two functions that judge play only test conditions and pass an
 * index to awardAchievement, which drops what the profile already holds, so they can run again and
 * again. A new achievement goes on to the badge queue and, if it has an id, to the profile's
 * submission. Filling the table uses up the client's newHighScoreRank.
 */
#include "game/client/gameclientflow.h"

#include <cstdio>

#include "engine/client/statedialog.h"
#include "engine/platform/localeinfo.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/gameclientscores.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/zarvo1profile.h"
#include "game/shared/gamedatablock.h"

namespace gameClientFlow {

uiDialog* dialogOf(State* state)
{
    // The type check has to come before the static cast, which would turn any other state into a
    // bad pointer.
    return (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state)->dialog() : nullptr;
}

bool onReturn(gameClientLocal_Zarvo* client, const int* status)
{
    return *status == S_UPDATE && !client->isReplyArmed();
}

uiTextWidget* findText(Object* start, const char* path)
{
    return start ? static_cast<uiTextWidget*>(Object::find(start, &uiTextWidget::s_type, path, 0)) : nullptr;
}

uiWidget* findWidget(Object* start, const char* path)
{
    return start ? static_cast<uiWidget*>(Object::find(start, &uiWidget::s_type, path, 0)) : nullptr;
}

void awardAchievement(gameClientLocal_Zarvo* client, int index)
{
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    // The range check stands before the array read in the same condition, so a bad index never
    // reaches m_achievements.
    if (!settings || index < 0 || index >= Zarvo1_Profile::ACHIEVEMENTS || settings->m_achievements[index])
        return;
    settings->m_achievements[index] = true;
    client->badges().queue(index);
    // Ids count from 1 and the flags from 0: index 5 asks for id 6. Without an id the achievement
    // stays marked as earned but is not submitted.
    const char* id = Zarvo1_Profile::s_achievementId(index + 1);
    if (id && *id)
        settings->submitAchievement(id, 100.0f);
}

void awardPlayAchievements(gameClientLocal_Zarvo* client)
{
    const gameScore* score = client->score();
    const Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    if (!client->inGame || !score || !settings)
        return;
    const gameLevelStats& level = score->levelStats;
    const zarvoStatistics& stats = settings->m_stats;
    const struct {
        bool reached;
        int index;
    } awards[] = {
        {level.largestGroup > 11, 0}, {level.bestChain > 4, 1}, {level.bestChain > 6, 17},
        {level.coinsCollected > 14, 6}, {stats.treasure[0] >= 100, 4},  // gems caught
        {score->perfectLevels > 12, 8}, {level.bestCombo >= 20, 16}, {stats.accuracy[0] > 9999, 18},  // shots fired
        {stats.treasure[1] >= 1000, 19},  // coins caught
    };
    // Rows are judged independently, so one pass can award several: a best chain of 7 meets both
    // chain rows and gives 1 and 17.
    for (const auto& award : awards)
        if (award.reached)
            awardAchievement(client, award.index);
}

void awardLevelWinAchievements(gameClientLocal_Zarvo* client)
{
    const gameScore* score = client->score();
    const gameLevelScript* script = client->levelScript();
    // Without a script the level counts as an ordinary one; only a script marked as a bonus level
    // stops the awards.
    if (!score || (script && script->bonusLevel))
        return;
    if (score->deaths == 0)
        awardAchievement(client, 2);
    if (score->levelStats.shotsNoMatch + score->levelStats.shotsNoHit == 0)
        awardAchievement(client, 5);
}

void fillHighScoreTable(gameClientLocal_Zarvo* client, uiDialog* dialog)
{
    gameClientScores* scores = gameClientScores::s_of(client);
    if (!scores || !dialog)
        return;
    gameHighScores* table = scores->highScores();
    // Rebuilt before any row is read, so the names and scores below come from the profiles as they
    // are now.
    table->_rebuildFromProfiles();
    for (int i = 0; i < gameHighScores::ENTRIES; ++i) {
        char path[64];
        // The place the last finished game took glows, once.
        snprintf(path, sizeof(path), "...HighScore_%02d", i + 1);
        if (uiWidget* row = findWidget(dialog, path)) {
            // Stopped on each row found, so a glow from an earlier fill does not stay beside the
            // new one.
            row->stopEffectTag("HighlightScore", 1);
            // The rank counts from 1, with 0 for none: rank 3 matches i = 2, the row HighScore_03.
            // It is reset only when that row was found, so a dialog without the row leaves the
            // glow for a later fill.
            if (client->newHighScoreRank == i + 1) {
                row->playEffect("Highlight", "HighlightScore");
                client->newHighScoreRank = 0;
            }
        }
        snprintf(path, sizeof(path), "...HighScore_%02d.Name", i + 1);
        if (uiTextWidget* name = findText(dialog, path)) {
            static const uint32_t kNobody[] = {'-', 0};
            const uint32_t* text = table->getName(i);
            // A null or empty name shows as a dash, so an unused place still has text.
            name->showText(text && *text ? text : kNobody);
        }
        snprintf(path, sizeof(path), "...HighScore_%02d.Score", i + 1);
        if (uiTextWidget* score = findText(dialog, path)) {
            char number[32];
            localeFormatNumber64(table->getScore(i), number, sizeof(number));
            score->showTextUtf8(number);
        }
    }
}

}  // namespace gameClientFlow
