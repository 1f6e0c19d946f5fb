/*
 * Plays several launches of the application within one process, to check what sessions,
 * identifiers and caches keep on disk. relaunch() drops the objects held in memory and leaves the
 * files, and start() then sets up a session and a file cache as a launch would. The tests write
 * some state, move the clock, relaunch and compare what is read back. Without relaunch() in
 * between, a value could come from memory and prove nothing about the files.
 */
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "analytics/tallyfilecache.h"
#include "analytics/tallyimagecache.h"
#include "analytics/tallysession.h"
#include "analyticsfixture.h"
#include "platform/foundation/sharedstore.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class TallyRelaunchTest : public AnalyticsTest {
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        // Drops whatever an earlier test in the same process left in memory, so each test begins
        // like a first launch.
        relaunch();
    }
    void TearDown() override
    {
        relaunch();
        AnalyticsTest::TearDown();
    }
    // What a new process starts without: every object held in memory.
    void relaunch()
    {
        // Releases only the shared reference; a session that a test still holds, such as first,
        // stays alive and can be compared later.
        TallySession::setCurrentSession(nullptr);
        TallyFileCache::dropInstance();
        TallyImageCache::dropInstance();
        pf::SharedStore::resetAll();
    }
    std::shared_ptr<TallySession> start()
    {
        // The bundle version is set before the session is created, so that the session starts out
        // with it.
        TallySession::setBundleVersion("1.0");
        auto s = TallySession::createActiveTallySession("KEY");
        TallyFileCache::createInstanceWithApiKey("KEY", TallySession::getAgentVersion());
        return s;
    }
};

TEST_F(TallyRelaunchTest, EverythingKeptOnDiskSurvivesARelaunch)
{
    auto first = start();
    first->recordEvent("level", std::nullopt);
    const pf::Date initial = TallySession::initialTimestamp();
    TallySession::setSentSession();
    int32_t status = 0;
    const std::string uid = TallySession::getCFUUIDBasedUIDAndStatus(status);
    TallyFileCache::instance()->save("kept", "entry");
    first->pauseSession();  // the process dies while paused
    // Taken after the pause, as this is the state the next launch should find on disk.
    const Bytes firstRecord = first->data();

    relaunch();
    // An hour passes, so an initial timestamp that still matches must have been read from its file
    // and not taken from the clock.
    now += 3600;
    auto second = start();
    EXPECT_NE(second, first);
    const auto saved = TallySession::savedSessions();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1u);
    // The interrupted session comes back byte for byte as a stored record; it is not resumed as
    // the current one.
    EXPECT_EQ(saved->front(), firstRecord);
    EXPECT_EQ(TallySession::initialTimestamp(), initial);
    EXPECT_TRUE(TallySession::sentSession());
    EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(status), uid);
    EXPECT_EQ(status, TallySession::ID_VALID);
    EXPECT_EQ(TallyFileCache::instance()->get("entry"), pf::Value("kept"));

    // A session that ended normally leaves no current file behind.
    second->endSessionAndSend(false, true);
    EXPECT_FALSE(exists(TallySession::currentSessionFilePath()));
    relaunch();
    start();
    // The record of the interrupted session plus that of the second one, which was stored when it
    // ended. With no current file left, this launch adds nothing.
    EXPECT_EQ(TallySession::savedSessions()->size(), 2u);
}

TEST_F(TallyRelaunchTest, OlderNamesAreAnsweredOnlyWhileTheirFileExists)
{
    start();
    struct Case {
        std::string (*path)();
        std::string (*old)();
        const char* stem;
    };
    const Case cases[] = {
        {TallySession::sessionsFilePath, TallySession::oldSessionsFilePath, "tallyStored"},
        {TallySession::currentSessionFilePath, TallySession::oldCurrentSessionFilePath, "tallyCurrent"},
        {TallySession::sessionSentFilePath, TallySession::oldSessionSentFilePath, "tallySent"},
        {TallySession::initialTimestampFilePath, TallySession::oldInitialTimestampFilePath, "initialTimestamp"},
    };
    const std::string dir = TallySession::filePathDirectory();
    for (const Case& c : cases) {
        const std::string old = c.old();
        EXPECT_EQ(old.compare(0, dir.size() + 1 + strlen(c.stem), dir + "/" + c.stem), 0) << old;
        // The newer name is the older one with a dot in front, in the same directory:
        // dir/tallySent... becomes dir/.tallySent...
        EXPECT_EQ(c.path(), dir + "/." + old.substr(dir.size() + 1)) << c.stem;
        // An empty file is enough: the choice of name depends on whether the older file exists,
        // not on what it holds.
        FILE* f = fopen(old.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        EXPECT_EQ(c.path(), old) << c.stem;
    }
}

TEST_F(TallyRelaunchTest, ADamagedTimestampFileIsReplacedAndThenKept)
{
    auto s = start();
    FILE* f = fopen(TallySession::initialTimestampFilePath().c_str(), "wb");
    fputs("not an archive", f);
    fclose(f);
    now += 50;
    const pf::Date created = TallySession::initialTimestamp();
    // The replacement is the start of the running session, not the present time, which is 50 s
    // later by now.
    EXPECT_EQ(created, s->startTime());
    relaunch();
    now += 50;
    start();
    // The clock and the session are both new here, so an equal value must come from the rewritten
    // file.
    EXPECT_EQ(TallySession::initialTimestamp(), created);
}

}  // namespace
