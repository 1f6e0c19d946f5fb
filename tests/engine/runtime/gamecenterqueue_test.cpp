#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/mutex.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterstandin.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "tests/engine/runtime/profilefixture.h"

namespace {

// A game's settings: the first sync queues a best score and an earned achievement.
class gcTestSettings : public AppProfile {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // Called by the first sync, not by the tests, so a "Best" or "First" entry in the queue proves
    // that the sync ran.
    void reportLeaderboardScores() override { submitScore("Best", 900); }
    void reportAchievements() override { submitAchievement("First", 100.0f); }
};
// Registers the type with its parent and a creator function, which lets a settings file be read
// back as this class and not as a plain AppProfile.
objType gcTestSettings::s_type("gcTestSettings", &AppProfile::s_type, objCreate<gcTestSettings>);

// One queued report as "L:name=score/state" or "A:name=percent/state".
std::string describe(const Object* object)
{
    const std::string state = "/" + std::to_string(static_cast<const GameCenterTransaction*>(object)->m_state);
    if (object->getType()->isA(&GameCenterTransaction_Leaderboard::s_type)) {
        auto* t = static_cast<const GameCenterTransaction_Leaderboard*>(object);
        return std::string("L:") + (t->m_leaderboard ? t->m_leaderboard : "") + "=" + std::to_string(t->m_score) +
            state;
    }
    if (object->getType()->isA(&GameCenterTransaction_Achievement::s_type)) {
        // The percent is cut to a whole number for the text, so 33.5 reads as 33; a test that
        // cares about the fraction must look at m_percent.
        auto* t = static_cast<const GameCenterTransaction_Achievement*>(object);
        return std::string("A:") + (t->m_achievement ? t->m_achievement : "") + "=" +
            std::to_string(static_cast<int>(t->m_percent)) + state;
    }
    return std::string(object->getType()->name()) + state;
}

// Holds the settings lock while walking the list, because a score may be queued from another
// thread. The result is texts, not pointers, so nothing refers to a report that is deleted after
// the lock is let go.
std::vector<std::string> queueOf(const AppProfile* settings)
{
    MutexLock lock(Profile::s_settingsLock());
    std::vector<std::string> out;
    for (const ObjectNode* n = settings->firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&GameCenterTransaction::s_type))
            out.push_back(describe(n->child));
    return out;
}

// Counts only the transactions among the children: index drops by one at each match, and the one
// that finds it at 0 is returned. Past the end the result is null. No lock is taken, so use it
// only while no other thread changes the queue.
GameCenterTransaction* queued(const AppProfile* settings, size_t index)
{
    for (const ObjectNode* n = settings->firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&GameCenterTransaction::s_type) && index-- == 0)
            return static_cast<GameCenterTransaction*>(n->child);
    return nullptr;
}

std::vector<std::string> sentOf(const GameCenterStandIn& gc)
{
    std::vector<std::string> out;
    for (const GameCenterStandIn::Report& r : gc.sent())
        out.push_back(r.isScore ? "L:" + r.name + "=" + std::to_string(r.score)
                                : "A:" + r.name + "=" + std::to_string(static_cast<int>(r.percent)));
    return out;
}

typedef std::vector<std::string> Texts;

// Profiles in a fresh documents folder and a stand-in Game Center that the
// test signs in and answers.
class GameCenterQueueTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        GameCenterPlatform::s_install(&gc);
        gc.setAvailable(true);
    }
    void TearDown() override
    {
        delete list;
        GameCenterPlatform::s_install(nullptr);
        ProfileTest::TearDown();
    }
    // Acts as a new run of the program: the old list is deleted unsaved and a new one is read from
    // disk. All Profile and AppProfile pointers from the old list are dead afterwards.
    void openList(objType* settingsType = &AppProfile::s_type)
    {
        delete list;
        list = new ProfileList();
        list->load();
        list->setSettingsType(settingsType);
    }
    // A profile linked to the player and past its first sync and list request.
    AppProfile* readyProfile(const std::string& name, const char* playerId)
    {
        Profile* profile = create(*list, name);
        profile->linkGameCenterPlayer(playerId, name.c_str(), 1);
        AppProfile* s = profile->getSettings();
        // Both first syncs count as done and the achievement list as answered (state 2), so the
        // next frame can send a report at once and no built-in one joins the queue.
        s->m_lbSynced = s->m_achSynced = true;
        s->m_achState = 2;
        return s;
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            list->update(1.0f / 60.0f);
    }
    // Saves nothing itself, so it shows what the code under test had written. The settings type is
    // read from the old list before openList() deletes it. The profile must exist, as find() is
    // dereferenced unchecked.
    AppProfile* reloaded(const std::string& name)
    {
        openList(list->getSettingsType());
        return find(*list, name)->getSettings();
    }

    GameCenterStandIn gc;
    ProfileList* list = nullptr;
};

TEST_F(GameCenterQueueTest, PendingReportsMergeAndKeepTheBetterValue)
{
    // Settings without a profile or a list are enough here: merging works on the queue alone.
    AppProfile s;
    s.submitScore("HighScore", 500);
    s.submitScore("highscore", 300);
    EXPECT_EQ(Texts({"L:HighScore=500/0"}), queueOf(&s)) << "names compare without case";
    s.submitScore("HighScore", 700);
    EXPECT_EQ(Texts({"L:HighScore=700/0"}), queueOf(&s));
    // State 1 marks a report that is already on its way. Changing its score now would be lost, so
    // the better score 800 needs an entry of its own.
    queued(&s, 0)->m_state = GameCenterTransaction::SENDING;
    s.submitScore("HighScore", 800);
    EXPECT_EQ(Texts({"L:HighScore=700/1", "L:HighScore=800/0"}), queueOf(&s)) << "never merged into one being sent";

    AppProfile a;
    a.submitAchievement("A", 50.0f);
    a.submitAchievement("A", 25.0f);
    EXPECT_EQ(Texts({"A:A=50/0"}), queueOf(&a)) << "never lowered";
    a.submitScore("A", 1);
    a.submitAchievement("A", 75.0f);
    // The raised achievement keeps its old place ahead of the score: merging changes the entry and
    // does not move it.
    EXPECT_EQ(Texts({"A:A=75/0", "L:A=1/0"}), queueOf(&a)) << "scores and achievements queue apart";

    // Game Center already holding A at 50: pending entries at or below go.
    struct Case {
        float queuedPercent;
        uint32_t state;
        bool dropped;
    };
    // Dropped means at most 50 percent and still pending. 50 and 25 in state 0 go, 75 stays
    // because it is better, and 25 stays in state 1 (being sent) and state 3 (failed).
    const Case cases[] = {{50.0f, 0, true}, {25.0f, 0, true}, {75.0f, 0, false}, {25.0f, 1, false}, {25.0f, 3, false}};
    for (const Case& c : cases) {
        AppProfile r;
        r.submitAchievement("a", c.queuedPercent);
        // A second achievement that must survive each case, which shows that only the named one is
        // touched.
        r.submitAchievement("B", 10.0f);
        queued(&r, 0)->m_state = c.state;
        r.removeAchievement("A", 50.0f);
        EXPECT_EQ(c.dropped ? 1u : 2u, queueOf(&r).size()) << c.queuedPercent << " state " << c.state;
        EXPECT_EQ("A:B=10/0", queueOf(&r).back());
    }
}

TEST_F(GameCenterQueueTest, QueuedReportsRoundTripThroughTheSettingsFile)
{
    openList(&gcTestSettings::s_type);
    Profile* ann = create(*list, "Ann");
    ann->submitScore("Level1", 1200);  // saved at once
    AppProfile* s = ann->getSettings();
    s->submitAchievement("Gold", 33.5f);
    s->submitScore("Level2", -5);
    // Index 2 is Level2, queued last. Saving it in state 1 checks that a report's state is stored
    // along with its value.
    queued(s, 2)->m_state = GameCenterTransaction::SENDING;
    s->m_gcEnabled = true;
    s->m_playerId = strCopy("G:1");
    s->m_achState = 3;
    s->m_lbSynced = true;
    s->m_upToDate = true;
    ASSERT_EQ(1, ann->saveSettings());
    const std::string bytes = readAll(settingsFile(1));
    for (const char* name : {"GameCenterTransaction_Leaderboard", "GameCenterTransaction_Achievement", "GameCenter"})
        EXPECT_NE(std::string::npos, bytes.find(name)) << name;

    AppProfile* back = reloaded("Ann");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(&gcTestSettings::s_type, back->getType());
    EXPECT_EQ(Texts({"L:Level1=1200/0", "A:Gold=33/0", "L:Level2=-5/1"}), queueOf(back));
    // The queue's text shows only 33, so the fraction is checked on the field.
    EXPECT_FLOAT_EQ(33.5f, static_cast<GameCenterTransaction_Achievement*>(queued(back, 1))->m_percent);
    EXPECT_TRUE(back->m_gcEnabled);
    EXPECT_STREQ("G:1", back->m_playerId);
    EXPECT_EQ(3u, back->m_achState);
    EXPECT_TRUE(back->m_lbSynced);
    // Left unset on purpose while m_lbSynced was set, so mixing up the two flags in the file would
    // show.
    EXPECT_FALSE(back->m_achSynced);
    EXPECT_TRUE(back->m_upToDate);
}

TEST_F(GameCenterQueueTest, LinkingNamesTheProfileAndSavesBoth)
{
    openList();
    Profile* ann = create(*list, "Ann");
    ann->linkGameCenterPlayer("G:7", "Annie", 1);
    // Six elements are the five letters of "Annie" and the closing zero, which wide() adds as
    // well.
    EXPECT_EQ(wide("Annie"), std::vector<uint32_t>(ann->getProfileName(), ann->getProfileName() + 6));
    // An alias that cannot be a profile name leaves the name as it was.
    for (const char* alias : {static_cast<const char*>(nullptr), "", "a/b"}) {
        ann->linkGameCenterPlayer("G:8", alias, 0);
        EXPECT_NE(nullptr, find(*list, "Annie")) << (alias ? alias : "null");
    }
    // The alias ends in the two UTF-8 bytes C3 A9, which make the single character E9 in the
    // profile's 32-bit name.
    ann->linkGameCenterPlayer("G:9", "Ann\xC3\xA9", 1);

    openList();
    const uint32_t accented[] = {'A', 'n', 'n', 0xE9, 0};  // the alias is converted from UTF-8
    Profile* found = list->findProfile(accented);
    ASSERT_NE(nullptr, found) << "the list was saved with the new name";
    EXPECT_TRUE(found->getSettings()->m_gcEnabled);
    EXPECT_STREQ("G:9", found->getSettings()->m_playerId);

    // A profile made outside a list has no settings to link, and its name must stay null instead
    // of taking the alias.
    Profile bare;
    bare.linkGameCenterPlayer("G:1", "Bare", 1);
    EXPECT_EQ(nullptr, bare.getProfileName()) << "nothing without settings";
}

// The whole life of a newly linked profile, one frame at a time.
TEST_F(GameCenterQueueTest, ALinkedProfileSyncsThenSendsOneReportPerFrame)
{
    openList(&gcTestSettings::s_type);
    Profile* ann = create(*list, "Ann");
    ann->linkGameCenterPlayer("G:1", "Ann", 1);
    AppProfile* s = ann->getSettings();
    s->submitAchievement("Silver", 40.0f);
    s->submitAchievement("Held", 20.0f);

    frames(3);
    EXPECT_FALSE(s->m_lbSynced) << "nobody signed in: nothing happens";
    // Signing in is not enough: the profile is linked to G:1, so its queue must stay still while
    // G:2 is the local player.
    gc.signIn("G:2");
    frames(3);
    EXPECT_FALSE(s->m_lbSynced) << "another player signed in";

    gc.signIn("G:1");
    frames(1);
    EXPECT_TRUE(s->m_lbSynced);
    EXPECT_FALSE(s->m_achSynced);
    // The first frame syncs scores only. "Best" lands behind the two achievements queued before
    // it, since new reports go to the end.
    EXPECT_EQ(Texts({"A:Silver=40/0", "A:Held=20/0", "L:Best=900/0"}), queueOf(s));
    frames(1);
    EXPECT_TRUE(s->m_achSynced);
    EXPECT_EQ("A:First=100/0", queueOf(s).back());
    frames(1);
    EXPECT_EQ(1u, s->m_achState) << "the achievement list is asked for";
    EXPECT_EQ(1, gc.listRequests());
    EXPECT_FALSE(s->m_upToDate);
    frames(5);
    EXPECT_TRUE(gc.sent().empty()) << "nothing is sent before the list arrives";
    EXPECT_EQ(1, gc.listRequests());

    // Held is queued at 20 and Game Center has it at 20, so it is dropped, found despite the
    // different case. First is held at only 50, so the queued 100 is still worth sending.
    ASSERT_EQ(1, gc.answerAchievements({{"held", 20.0f}, {"First", 50.0f}}));
    EXPECT_EQ(2u, s->m_achState);
    EXPECT_EQ(Texts({"A:Silver=40/0", "L:Best=900/0", "A:First=100/0"}), queueOf(s));
    const Texts answered = queueOf(s);
    EXPECT_EQ(answered, queueOf(reloaded("Ann"))) << "the answer was saved";
    // reloaded() has replaced the list, so the old profile and settings pointers are dead and both
    // are fetched again.
    ann = find(*list, "Ann");
    s = ann->getSettings();

    // One report in flight at a time, each deleted by the step after its answer.
    Texts expectSent;
    for (const char* report : {"A:Silver=40", "L:Best=900", "A:First=100"}) {
        frames(1);
        expectSent.push_back(report);
        EXPECT_EQ(expectSent, sentOf(gc));
        EXPECT_EQ(1u, queued(s, 0)->m_state);
        frames(3);
        EXPECT_EQ(expectSent, sentOf(gc)) << "never sent twice while in flight";
        ASSERT_EQ(1, gc.acceptReport());
        // This frame only removes the answered report. The next one goes out a frame later, at the
        // top of the loop, which is why the sent list has not grown here.
        frames(1);
        EXPECT_EQ(expectSent, sentOf(gc));
        EXPECT_FALSE(s->m_upToDate);
    }
    EXPECT_TRUE(queueOf(s).empty());
    // It takes one more frame, with the queue found empty, before the profile counts as up to
    // date.
    frames(1);
    EXPECT_TRUE(s->m_upToDate);
    EXPECT_EQ(3u, gc.sent().size());
    AppProfile* back = reloaded("Ann");
    EXPECT_TRUE(queueOf(back).empty()) << "sent reports do not come back";
    EXPECT_TRUE(back->m_lbSynced && back->m_achSynced);
}

TEST_F(GameCenterQueueTest, ReportsStayQueuedWhileGameCenterIsAway)
{
    GameCenterPlatform::s_install(nullptr);
    // With nothing installed, s_get() still returns an object, one that answers no to each of
    // these questions, so callers need no null check.
    const GameCenterPlatform* builtIn = GameCenterPlatform::s_get();
    EXPECT_EQ(0, builtIn->isAvailable());
    EXPECT_EQ(0, builtIn->isAuthenticated());
    EXPECT_EQ(0, builtIn->isLocalPlayer("G:1"));

    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    // Submitted through the profile, which saves at once. That is why the reload at the end of the
    // test finds the report without an explicit save.
    find(*list, "Ann")->submitScore("Level1", 10);
    frames(5);
    EXPECT_EQ(Texts({"L:Level1=10/0"}), queueOf(s)) << "unavailable";

    GameCenterPlatform::s_install(&gc);
    gc.signIn("G:1");
    gc.setAvailable(false);
    frames(5);
    EXPECT_EQ(Texts({"L:Level1=10/0"}), queueOf(s)) << "signed in on a device without Game Center";
    gc.setAvailable(true);
    gc.signOut();
    frames(5);
    EXPECT_TRUE(gc.sent().empty());
    // The reload comes after all the changes of availability and sign-in: none of them may have
    // removed the report from the file.
    EXPECT_EQ(Texts({"L:Level1=10/0"}), queueOf(reloaded("Ann")));
}

// A report that fails is kept: it was earned, so it waits for the next
// achievement-list request (a new binding or the next run) and goes again.
TEST_F(GameCenterQueueTest, AFailedReportIsKeptAndSentAgainAfterTheNextListRequest)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    Profile* ann = s->getProfile();
    s->submitScore("Lost", 5);
    s->submitScore("Next", 6);
    gc.signIn("G:1");
    frames(1);
    // The 3 is the error code passed to the answer, not a state, although this code also leads to
    // state 3, failed.
    ASSERT_EQ(1, gc.failReport(3));
    // The failed report stays in the queue but is passed over, so "Next" goes out in this very
    // frame.
    frames(1);
    EXPECT_EQ(Texts({"L:Lost=5", "L:Next=6"}), sentOf(gc)) << "the failed one does not hold up the others";
    gc.acceptReport();
    frames(4);
    EXPECT_EQ(Texts({"L:Lost=5/3"}), queueOf(s));
    // An empty way ahead is not enough to be up to date: the failed report still sits in the
    // queue, so m_upToDate stays false and m_syncFailed tells why.
    EXPECT_FALSE(s->m_upToDate) << "a report is still owed";
    EXPECT_TRUE(s->m_syncFailed) << "nothing is on its way: not syncing, failed";
    EXPECT_EQ(2u, gc.sent().size()) << "not retried within the same binding";
    EXPECT_EQ(Texts({"L:Lost=5/3"}), queueOf(reloaded("Ann"))) << "kept in the file";

    ann = find(*list, "Ann");
    s = ann->getSettings();
    // Binding sets the list's state back to 0. The next frame then asks for the list and returns
    // the failed report to pending, but it is sent only after the answer.
    ann->setClient(0);  // bound again: the list is asked for again
    frames(1);
    EXPECT_EQ(Texts({"L:Lost=5/0"}), queueOf(s));
    gc.answerAchievements({});
    frames(1);
    EXPECT_EQ("L:Lost=5", sentOf(gc).back());
    EXPECT_FALSE(s->m_syncFailed) << "sent again, it is on its way";
    gc.acceptReport();
    frames(2);
    EXPECT_TRUE(queueOf(s).empty());
    EXPECT_TRUE(s->m_upToDate);
}

TEST_F(GameCenterQueueTest, AnswersSetTheStateAsTheDeviceDoes)
{
    // GameKit's error codes: 7 asks to send again, some fail, others leave it sending.
    const std::map<int, uint32_t> cases = {
        {1, 3}, {3, 3}, {6, 3}, {7, 0}, {8, 3}, {10, 3}, {11, 1}, {12, 1}, {13, 3}, {17, 3}, {18, 1}, {0, 1}};
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    gc.signIn("G:1");
    for (const auto& c : cases) {
        // Clears the last round's report, which may still be pending or marked as being sent, so
        // that the new one is the only entry and sits at index 0.
        s->deleteChildren();
        s->submitAchievement("A", 10.0f);
        frames(1);
        ASSERT_EQ(1u, queued(s, 0)->m_state);
        ASSERT_EQ(1, gc.failReport(c.first));
        EXPECT_EQ(c.second, queued(s, 0)->m_state) << "code " << c.first;
    }
    EXPECT_EQ(0, gc.acceptReport()) << "nothing under way";

    // A failed list request stops everything until the next binding.
    s->deleteChildren();
    s->submitScore("S", 1);
    // State 0 makes the next frame ask for the achievement list, so that the request can be
    // failed.
    s->m_achState = 0;
    frames(1);
    ASSERT_EQ(1, gc.failAchievements());
    EXPECT_EQ(3u, s->m_achState);
    // The earlier rounds have already sent reports, so the check compares counts and does not
    // expect an empty list.
    const size_t before = gc.sent().size();
    frames(5);
    EXPECT_EQ(before, gc.sent().size());
    s->getProfile()->setClient(0);
    frames(1);
    gc.answerAchievements({});
    frames(1);
    EXPECT_EQ("L:S=1", sentOf(gc).back());
}

TEST_F(GameCenterQueueTest, AReportCutShortByTheEndOfARunIsSentAgain)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    s->submitScore("S", 42);
    gc.signIn("G:1");
    frames(1);
    ASSERT_EQ(Texts({"L:S=42/1"}), queueOf(s)) << "saved while being sent";
    delete list;  // the run ends before the answer
    // Cleared because openList() and TearDown() both delete this pointer again.
    list = nullptr;
    EXPECT_EQ(0, gc.acceptReport()) << "the answer for a deleted report is dropped";

    GameCenterStandIn next;
    GameCenterPlatform::s_install(&next);
    next.setAvailable(true);
    next.signIn("G:1");
    openList();
    s = find(*list, "Ann")->getSettings();
    ASSERT_EQ(Texts({"L:S=42/1"}), queueOf(s));
    // The loaded report still claims to be on its way. Only the new request for the list finds
    // that the platform is not sending it and puts it back to pending.
    s->getProfile()->setClient(0);
    frames(1);
    EXPECT_EQ(Texts({"L:S=42/0"}), queueOf(s));
    next.answerAchievements({});
    frames(1);
    EXPECT_EQ(Texts({"L:S=42"}), sentOf(next));
    delete list;
    list = nullptr;
    GameCenterPlatform::s_install(&gc);
}

// Binding again while a report is in flight asks for the list again; the
// report whose answer is still to come must not go out a second time.
TEST_F(GameCenterQueueTest, AReportInFlightIsNotSentAgainWhenTheListIsAskedForAgain)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    s->submitScore("S", 1);
    gc.signIn("G:1");
    frames(1);
    s->getProfile()->setClient(0);
    frames(1);
    EXPECT_EQ(Texts({"L:S=1/1"}), queueOf(s));
    gc.answerAchievements({});
    frames(3);
    // The three frames after the list's answer would have been enough to send it again, so one
    // entry here shows that it was held back.
    EXPECT_EQ(Texts({"L:S=1"}), sentOf(gc));
    gc.acceptReport();
    frames(3);
    EXPECT_EQ(Texts({"L:S=1"}), sentOf(gc));
    EXPECT_TRUE(queueOf(s).empty());
}

TEST_F(GameCenterQueueTest, OnlyTheSignedInPlayersProfileReports)
{
    openList();
    AppProfile* ann = readyProfile("Ann", "G:1");
    AppProfile* cy = readyProfile("Cy", "G:2");
    cy->getProfile()->linkGameCenterPlayer("G:2", "Cy", 0);  // linked, then switched off
    AppProfile* bob = readyProfile("Bob", "G:2");
    ann->submitScore("S", 1);
    // All four profiles report under the same name, so the score tells whose report was sent: 2
    // can only be Bob's.
    bob->submitScore("S", 2);
    cy->submitScore("S", 3);
    Profile* dee = create(*list, "Dee");  // never linked
    dee->submitScore("S", 4);
    gc.signIn("G:2");
    for (int i = 0; i < 4; ++i) {
        frames(1);
        // Most rounds have nothing to accept, so the result is not checked; the sent list below is
        // what counts.
        gc.acceptReport();
    }
    EXPECT_EQ(Texts({"L:S=2"}), sentOf(gc));
    EXPECT_EQ(Texts({"L:S=1/0"}), queueOf(ann));
    EXPECT_EQ(Texts({"L:S=3/0"}), queueOf(cy));
    EXPECT_EQ(Texts({"L:S=4/0"}), queueOf(dee->getSettings()));
    EXPECT_TRUE(queueOf(bob).empty());
}

TEST_F(GameCenterQueueTest, ReportsWithNothingToSendAreDroppedUnsent)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    s->submitScore("", 5);
    s->submitAchievement(nullptr, 5.0f);
    s->addChild(new GameCenterTransaction(), nullptr);  // a bare record, as a damaged file may hold
    s->submitScore("S", 1);
    gc.signIn("G:1");
    // Enough frames to get past the three empty entries and reach the real one. That one is never
    // answered, so it ends in state 1.
    frames(7);
    EXPECT_EQ(Texts({"L:S=1"}), sentOf(gc));
    EXPECT_EQ(Texts({"L:S=1/1"}), queueOf(s));
}

// The platform keeps pointers to the report and the profile it answers for;
// deleting either first must not leave it writing into freed memory.
TEST_F(GameCenterQueueTest, AnswersForDeletedReportsAndProfilesAreDropped)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    s->submitScore("S", 1);
    gc.signIn("G:1");
    frames(1);
    ASSERT_NE(nullptr, gc.reportUnderWay());
    Profile* ann = s->getProfile();
    // Replaces the profile's settings and deletes the old ones together with the report in flight,
    // so s is dead until it is fetched again below.
    list->resetSettings(ann);
    EXPECT_EQ(nullptr, gc.reportUnderWay());
    EXPECT_EQ(0, gc.acceptReport());

    s = ann->getSettings();
    // The new settings are linked by hand and past their syncs, but the list's state is left as it
    // starts, so the next frame asks for the list and a request is open when the profile is
    // deleted.
    s->m_gcEnabled = true;
    s->m_playerId = strCopy("G:1");
    s->m_lbSynced = s->m_achSynced = true;
    frames(1);
    ASSERT_EQ(1, gc.listRequests());
    delete ann;
    // A result of 0 means that the answer found no one to go to: the open request was dropped
    // together with its profile.
    EXPECT_EQ(0, gc.answerAchievements({{"A", 1.0f}}));
}

// The save-game writer queues scores on its own thread while the main
// thread pumps: every score is reported exactly once.
TEST_F(GameCenterQueueTest, ScoresQueuedFromAnotherThreadAreEachSentOnce)
{
    openList();
    AppProfile* s = readyProfile("Ann", "G:1");
    Profile* ann = s->getProfile();
    gc.signIn("G:1");
    enum { SCORES = 40 };
    std::atomic<bool> done {false};
    // The thread uses ann and done by reference, so both must outlive it. No fatal assertion may
    // come between here and join(), since leaving the test with a joinable thread ends the
    // program.
    std::thread writer([&] {
        for (int i = 0; i < SCORES; ++i)
            ann->submitScore(("L" + std::to_string(i)).c_str(), i);
        done = true;
    });
    // Rounds count only once every score is queued: a slow writer (each
    // queued score is saved to disk) must not use up the pumping rounds.
    for (int round = 0; round < 4 * SCORES + 10 && !(done && gc.sent().size() == SCORES && queueOf(s).empty());) {
        // Read before the frame, so a round counts only if all scores were queued when it began.
        // The limit is 4 * 40 + 10 = 170 such rounds, which ends the loop even if a report gets
        // lost.
        const bool queuedAll = done;
        frames(1);
        gc.acceptReport();
        if (queuedAll)
            ++round;
    }
    writer.join();
    // The loop may have stopped at its limit or just before a last removal; two more frames let
    // the queue settle before it is checked.
    frames(2);
    std::map<std::string, int> times;
    for (const std::string& report : sentOf(gc))
        ++times[report];
    // 40 different texts rule out a lost score, and the count of 1 for each rules out a double
    // one. Score 7, for instance, must appear once as "L:L7=7".
    ASSERT_EQ(static_cast<size_t>(SCORES), times.size());
    for (int i = 0; i < SCORES; ++i)
        EXPECT_EQ(1, times["L:L" + std::to_string(i) + "=" + std::to_string(i)]) << i;
    EXPECT_TRUE(queueOf(s).empty());
    EXPECT_TRUE(queueOf(reloaded("Ann")).empty());
}

}  // namespace
