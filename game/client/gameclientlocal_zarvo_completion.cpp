// How much of each difficulty a player has completed: the difficulty
// screen's labels, the statistics page's total and the main menu's rank.
#include "game/client/gameclientlocal_zarvo.h"

#include <cmath>
#include <cstdio>

#include "engine/client/statedialog.h"
#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/profile.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientflow.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/gameclientscores.h"
#include "game/client/gamepercenttext.h"
#include "game/profile/gamerank.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gameleveldata.h"

namespace {

typedef gameClientLocal_Zarvo Client;
using namespace gameClientFlow;

// The level folders of each level set's adventure and challenge; the
// difficulty file names the same ones for the server.
const char* const kLevelFolders[3][2] = {
    {"adventure", "challenge"},
    {"adventure_zarvo_kt", "challenge_zarvo_kt"},
    {"adventure_zarvo_2", "challenge_zarvo_2"},
};

// Tests by opening the file for reading and closing it again at once. A path that
// gameLevelFilePath cannot build counts as a level that does not exist, so the caller simply skips
// it.
bool levelFileExists(const char* directory, int stage, int level)
{
    char path[File::PATH_SIZE];
    if (!gameLevelFilePath(path, sizeof(path), directory, stage, level))
        return false;
    File* file = File::open(path, "rb", 0);
    if (!file)
        return false;
    File::close(file);
    return true;
}

// The achievement that marks a level set won at a difficulty (0-based).
int gameWonAchievement(int levelSet, int difficulty)
{
    // Rows are level sets and columns are difficulties, with column 3 the challenge: set 1 at
    // difficulty 2 gives 14. Neither index is checked here; getCompletionPercent rejects a
    // difficulty outside 0-3 before it asks.
    static const int kWon[3][4] = {{3, 7, 9, 10}, {12, 13, 14, 15}, {20, 21, 22, 23}};
    return kWon[levelSet][difficulty];
}

// Leaves the label as it was when the widget or the translated phrase is missing. The cast to int
// drops any fraction.
void showPercent(uiTextWidget* text, float percent)
{
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translate("PHRASE_COMPLETE") : nullptr;
    if (text && format)
        text->setTextfW(format, static_cast<int>(percent));
}

int init_diffSelectCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client || !state || !state->isA(StateDialog::s_typeName))
        return 0;
    static const char* const kLabels[4] = {
        "...Completed_Easy", "...Completed_Medium", "...Completed_Hard", "...Completed_Challenge"};
    // The label order is the difficulty order, so d serves both as index into kLabels and as the
    // argument of getCompletionPercent.
    for (int d = 0; d < 4; ++d)
        showPercent(findText(client->hierarchy(), kLabels[d]), client->getCompletionPercent(d));
    gameModeScreens::s_showChallenge(client, state);
    return 0;
}

int value_profileCalcTotalProgressCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    Client* client = Client::s_client(owner);
    // The argument is taken to be a StateObjectEventArg whose object is the text widget to fill,
    // so this callback may only be attached to an event that passes one.
    const StateObjectEventArg* arg = argument ? reinterpret_cast<const StateObjectEventArg*>(argument) : nullptr;
    Object* widget = arg ? arg->object : nullptr;
    // The type test has to come before the static_cast below, because the event hands over a plain
    // Object.
    if (!client || !widget || !widget->getType()->isA(&uiTextWidget::s_type) || !client->getProfile() ||
        !client->getAppProfile())
        return 1;
    uiTextWidget* text = static_cast<uiTextWidget*>(widget);
    float sum = 0.0f;
    for (int d = 0; d < 4; ++d)
        sum += client->getCompletionPercent(d);
    // Averages the four difficulties and rounds down: 100, 50, 25 and 0 sum to 175 and show as 43.
    // Rounding down keeps 100 for a player who has all four at 100.
    gameShowPercent(text, std::floor(sum * 0.25f));
    return 1;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::init_diffSelectCb", init_diffSelectCb},
    {"gameClientLocal_Zarvo::value_profileCalcTotalProgressCb", value_profileCalcTotalProgressCb},
};

}  // namespace

// The won-game achievement decides first; without it the percentage comes from counting the level
// files and the levels with a positive entry in the profile's stage table.
float gameClientLocal_Zarvo::getCompletionPercent(int difficulty)
{
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(getAppProfile());
    if (!settings || difficulty < 0 || difficulty > 3)
        return 0.0f;
    const int set = levelSet();
    if (settings->m_achievements[gameWonAchievement(set, difficulty)])
        return 100.0f;
    Zarvo_StagedRecord* record = dynamic_cast<Zarvo_StagedRecord*>(
        settings->modeRecord(set, difficulty == 3 ? Zarvo_Profile::RK_CHALLENGE : Zarvo_Profile::RK_ADVENTURE));
    Z1_Adventure_Difficulty* table = record ? record->stageTable() : nullptr;
    const char* directory = kLevelFolders[set][difficulty == 3 ? 1 : 0];
    const int stages = difficulty == 3 ? 5 : Z1_Adventure_Difficulty::STAGES;
    int total = 0, completed = 0;
    for (int stage = 1; stage <= stages; ++stage) {
        for (int level = 1; level <= Z1_Adventure_Difficulty::LEVELS; ++level) {
            // Stages may have gaps. Levels without a file stay out of the total, so they cannot
            // hold the percentage below 100.
            if (!levelFileExists(directory, stage, level))
                continue;
            ++total;
            // A missing record or table leaves cell null. The level still counts in the total but
            // not as completed, which gives 0 percent instead of an error.
            const int32_t* cell = table ? table->cell(&Z1_Adventure_Difficulty::Stage::record, stage, level) : nullptr;
            if (cell && *cell > 0)
                ++completed;
        }
    }
    // With no level file found the division below would be by zero.
    if (total <= 0)
        return 0.0f;
    // Seven of nine levels give 77.8, cut to 77; cutting instead of rounding means 100 is reached
    // only when no level is left.
    const float percent = static_cast<float>(completed) * 100.0f / static_cast<float>(total);
    return std::trunc(percent > 100.0f ? 100.0f : percent);
}

void gameClientLocal_Zarvo::showRank(Object* root)
{
    Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(getAppProfile());
    gameClientScores* scores = gameClientScores::s_of(this);
    // Without a Zarvo profile or the scores object no rank is looked up, and both widgets keep
    // what they showed before.
    const gameRank* rank = settings && scores ? scores->ranks()->getRankForScore(settings->m_rankScore) : nullptr;
    if (!root || !rank)
        return;
    if (uiTextWidget* text = findText(root, "...Text_Rank"))
        text->setText(rank->m_rank);
    if (Object* icon = Object::find(root, &uiSprite::s_type, "...Icon_Rank", 0))
        static_cast<uiSprite*>(icon)->setAnim(rank->m_class);
}

// Does nothing at run time. A reference to this function from another unit makes the linker keep
// this one, and g_callbacks with it.
void gameClientLocal_Zarvo::s_linkCompletion()
{
    (void)g_callbacks;
}
