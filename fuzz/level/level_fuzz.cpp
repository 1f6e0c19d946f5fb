// Level files as the server loads them: the input is level 1-1 of the
// adventure in a copy of the data set's levels, maps and tracks, loaded
// with its map's rules, paths and the shooter's rail, then unloaded.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/file.h"
#include "engine/state/state.h"
#include "fuzz/common/gvfharness.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserverprofile.h"

namespace fs = std::filesystem;

namespace {

class QuietProfile : public gameServerProfile {
public:
    float getTimeScale() override { return 1.0f; }
    int getLevelSet() override { return 0; }
    int hasCheat(const char*) override { return 0; }
    void addStatistic(const char*, const char*, float) override { }
    void raiseStatistic(const char*, const char*, float) override { }
    int getAutoplay() override { return 0; }
    int32_t takeGameNumber(int) override { return 0; }
    void markMapVisited(int) override { }
    void raiseBestStage(int, int) override { }
    void unlockLevel(int, int, int) override { }
    void setResumePoint(int, int, int) override { }
    void save() override { }
    void addLifetimeScore(int64_t) override { }
    void onScoreChanged(int, int64_t) override { }
    void onFinalScore(int, int64_t) override { }
    void commitScores() override { }
};

std::string g_root;

void removeRoot()
{
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

// A scratch root holding the data set's levels and rail; → the level's path.
std::string startLevels()
{
    fuzzStartGvf();
    State::s_initialize();
    std::string pattern = (fs::temp_directory_path() / "zarvo-fuzz-level-XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
        abort();
    g_root = pattern;
    atexit(removeRoot);
    const std::string source =
        fuzzReadSourceFile("data/levels/difficulty.gvf").empty() ? std::string() : fuzzSourceDir();
    std::error_code ec;
    fs::create_directories(g_root + "/data", ec);
    fs::copy(source + "/data/levels", g_root + "/data/levels", fs::copy_options::recursive, ec);
    fs::copy(source + "/data/shooter_path.obj", g_root + "/data/shooter_path.obj", ec);
    if (ec || !File::setRoot(g_root.c_str(), "data/levels/difficulty.gvf"))
        abort();
    return g_root + "/data/levels/adventure_zarvo_2/level_1_1.lvl";
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/levels", ".lvl");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string level = startLevels();
    FILE* f = fopen(level.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size))
        abort();
    fclose(f);
    {
        QuietProfile profile;
        gameServer_Zarvo server;
        server.setProfile(&profile);
        if (server._loadDifficulty(static_cast<int>(size % 3))) {
            server.progress().stage = 1;
            if (server._loadLevelScripts("level_1_1.lvl", server.levelScript()))
                server._unloadLevel(server.levelScript());
        }
    }
    gvFileFactory::instance()->garbageCollect(1);
    return 0;
}
