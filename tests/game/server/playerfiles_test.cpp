// The player's files (preferences, profiles, save games) survive what can
// happen while they are written: a child process doing the real saves is
// killed at random moments, and writes find the disk full at random points.
// Afterwards every file is a whole old one or a whole new one.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/preferences.h"
#include "engine/platform/prefssection.h"
#include "engine/runtime/profilefile.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/temporaryfiles.h"
#include "tests/game/server/saveimage.h"

namespace {

// Each generation's files differ in size, so a cut-off one cannot pass for another.
std::string padFor(int64_t generation)
{
    return std::string(static_cast<size_t>((generation * 37) % 900), static_cast<char>('a' + generation % 26));
}

class ProgressSection : public PrefsSection {
public:
    ProgressSection() : PrefsSection("Progress") { }
    int serialize(GVFileIter* cursor) override
    {
        cursor->valueInt64("Generation", &generation, 0);
        std::string pad = padFor(generation);
        cursor->valueStringBuffer("Pad", &pad[0], static_cast<int>(pad.size() + 1), "");
        return 1;
    }
    int64_t generation = 0;
};

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The generation a GVF file (either form) holds, -1 when it is not a whole one.
int64_t documentGeneration(const std::string& path, const char* group)
{
    const std::string bytes = readBytes(path);
    gvFile doc(nullptr);
    if (bytes.empty() ||
        doc.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1) != gvFile::RESULT_LOADED)
        return -1;
    gvGroupLink* link = gvFile::findGroup(doc.root(), nullptr, group);
    gvValue* generation = link ? gvFile::findValue(link, "Generation", 0, nullptr) : nullptr;
    gvValue* pad = link ? gvFile::findValue(link, "Pad", 0, nullptr) : nullptr;
    if (!generation || generation->type != GVT_INT64 || !pad || pad->type != GVT_STRING)
        return -1;
    const int64_t n = *generation->data.i64;
    return padFor(n) == (pad->data.text ? pad->data.text : "") ? n : -1;
}

int64_t saveGeneration(const std::string& path)
{
    const std::string bytes = readBytes(path);
    if (!gameSaveCheck(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return -1;
    int64_t score = 0;
    for (int i = 7; i >= 0; --i)  // the header's score, little-endian after magic, version, mode and difficulty
        score = (score << 8) | static_cast<unsigned char>(bytes[16 + i]);
    return score;
}

class PlayerFilesTest : public GvfTest {
protected:
    void SetUp() override
    {
        GvfTest::SetUp();
        ASSERT_EQ(1, Preferences::open(path("game.prefs.gvf").c_str(), 0));
        ASSERT_EQ(1, Preferences::load(1));
        const uint32_t seed = std::random_device()();
        m_random.seed(seed);
        std::printf("random seed %u\n", seed);
    }
    void TearDown() override
    {
        File::setWriteFunction(nullptr);
        Preferences::close();
        GvfTest::TearDown();
    }

    std::string path(const std::string& name) const { return pathOf(name); }

    // Saves generation n of one file (0 preferences, 1 profile, 2 save
    // game) as the program does; → whether it was written.
    bool save(int file, int64_t n)
    {
        if (file == 0) {
            m_progress.generation = n;
            return Preferences::save() == 1;
        }
        if (file == 1) {
            gvFile profile(nullptr);
            const std::string text =
                "Profile\n{\n   Generation = " + std::to_string(n) + "i64\n   Pad = \"" + padFor(n) + "\"\n}\n";
            unsigned char* data = nullptr;
            size_t size = 0;
            if (profile.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1) !=
                    gvFile::RESULT_LOADED ||
                profile.saveToMemory(1, &data, &size) != gvFile::RESULT_WRITTEN)
                abort();
            const bool written = ProfileFile::writeAtomically(path("1.gvf").c_str(), data, size) == 1;
            memFree(MEM_MAIN, data);
            return written;
        }
        const std::vector<uint8_t> bytes = packedSave(saveHeaderBytes(0, 1, n, 1, 1) + saveBodyBytes(n % 2 == 0));
        return gameSaveFile::s_replace(path("1.sav").c_str(), bytes.data(), bytes.size()) == 0;
    }
    int saveAll(int64_t n) { return save(0, n) + save(1, n) + save(2, n); }

    // The generations on disk: preferences, profile, save game.
    std::vector<int64_t> onDisk() const
    {
        return {documentGeneration(path("game.prefs.gvf"), "Progress"), documentGeneration(path("1.gvf"), "Profile"),
            saveGeneration(path("1.sav"))};
    }

    ProgressSection m_progress;
    std::mt19937 m_random;
};

TEST_F(PlayerFilesTest, AKillAtAnyMomentOfASaveLeavesTheOldFileOrTheNewOne)
{
    ASSERT_EQ(3, saveAll(1));
    std::vector<int64_t> before = onDisk();
    ASSERT_EQ((std::vector<int64_t> {1, 1, 1}), before);
    int64_t next = 2;
    int advanced = 0;
    for (int kill = 0; kill < 25; ++kill) {
        // The child tells when its first round of saves is done, so the kill
        // lands in a later one however slowly a loaded machine runs it.
        int saved[2];
        ASSERT_EQ(0, pipe(saved));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(saved[0]);
            for (int64_t n = next; n < next + 100000; ++n) {
                saveAll(n);
                if (n == next && write(saved[1], "s", 1) != 1)
                    _exit(1);
            }
            _exit(0);
        }
        close(saved[1]);
        char mark = 0;
        const ssize_t told = read(saved[0], &mark, 1);
        close(saved[0]);
        ASSERT_EQ(1, told) << "the child ended before its first save";
        usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(m_random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        const std::vector<int64_t> after = onDisk();
        for (size_t file = 0; file < after.size(); ++file) {
            EXPECT_GE(after[file], before[file])
                << "file " << file << " after kill " << kill << ": damaged (-1) or older than before";
            if (after[file] > before[file])
                ++advanced;
            next = std::max(next, after[file] + 1);
        }
        before = after;
    }
    EXPECT_GT(advanced, 0) << "no kill came after a save: nothing was tested";
}

// Writes a random part of a piece, then finds the disk full; or writes it whole.
std::mt19937* g_diskRandom = nullptr;
long sometimesFull(int fd, const void* data, size_t size)
{
    if ((*g_diskRandom)() % 3 != 0)
        return static_cast<long>(::write(fd, data, size));
    const size_t part = size ? (*g_diskRandom)() % size : 0;
    if (part && ::write(fd, data, part) < 0)
        return -1;
    errno = ENOSPC;
    return -1;
}

TEST_F(PlayerFilesTest, AFullDiskLeavesTheOldFileAndTheNextSaveGoesThrough)
{
    ASSERT_EQ(3, saveAll(1));
    std::vector<int64_t> expected = onDisk();
    g_diskRandom = &m_random;
    int failed = 0;
    for (int64_t n = 2; n < 40; ++n)
        for (int file = 0; file < 3; ++file) {
            File::setWriteFunction(sometimesFull);
            const bool written = save(file, n);
            File::setWriteFunction(nullptr);
            const int64_t after = onDisk()[file];
            EXPECT_EQ(written ? n : expected[file], after) << "file " << file << ", generation " << n;
            expected[file] = after;
            failed += written ? 0 : 1;
        }
    for (const char* name : {"game.prefs.gvf", "1.gvf", "1.sav"})
        EXPECT_TRUE(temporaryFilesOf(path(name)).empty()) << name << "'s temporary file left behind";
    EXPECT_GT(failed, 0) << "the disk was never full: nothing was tested";
    ASSERT_EQ(3, saveAll(100)) << "with room again every file is written";
    EXPECT_EQ((std::vector<int64_t> {100, 100, 100}), onDisk());
}

}  // namespace
