// The preferences file as the program reads it at start-up: every section
// reads its group, the document is saved, and what was saved must read back
// without being taken for a damaged file.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/platform/gvfileiter.h"
#include "engine/platform/preferences.h"
#include "engine/platform/prefssection.h"
#include "fuzz/common/gvfharness.h"

namespace {

class GraphicsSection : public PrefsSection {
public:
    GraphicsSection() : PrefsSection("Graphics") { }
    int serialize(GVFileIter* cursor) override
    {
        // Defaults differ from the first seed's 800 by 600, so a value that was read can be told
        // from a fallback.
        const int32_t sizes[2] = {1024, 768};
        cursor->valueInt32Array("Size", 2, size, sizes);
        cursor->valueBool("Fullscreen", &fullscreen, true);
        cursor->valueFloat("Gamma", &gamma, 1.0f);
        return 1;
    }
    int32_t size[2] = {};
    bool fullscreen = false;
    float gamma = 0;
};

class PlayerSection : public PrefsSection {
public:
    PlayerSection() : PrefsSection("Player") { }
    int serialize(GVFileIter* cursor) override
    {
        cursor->valueStringBuffer("Name", name, sizeof(name), "Player");
        cursor->valueUInt32("Profile", &profile, 1);
        // Needs 64 bits: the seed's 123456789012 is beyond the range of a uint32_t.
        cursor->valueInt64("Played", &played, 0);
        return 1;
    }
    char name[64] = {};
    uint32_t profile = 0;
    int64_t played = 0;
};

// Empty until the first input sets it, then kept for the whole run; the helpers below all build
// their file names from it.
std::string g_path;

// A file that does not exist just makes unlink fail, which is ignored, so this can run at any
// point once g_path is set.
void removeFiles()
{
    unlink(g_path.c_str());
    unlink((g_path + ".damaged").c_str());
    unlink((g_path + ".tmp").c_str());
}

// The load is tried only if the open succeeded.
int openAndLoad(int binary)
{
    return Preferences::open(g_path.c_str(), binary) && Preferences::load(1);
}

// Also called after a failed open or load, so that each input starts with the preferences closed.
void closeAndForget()
{
    Preferences::close();
    gvFileFactory::instance()->garbageCollect(1);
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"game.prefs.gvf",
        "\xEF\xBB\xBFGraphics\r\n{\r\n   Size = [ 800, 600 ]\r\n   Fullscreen = false\r\n"
        "   Gamma = 1.2\r\n}\r\nPlayer\r\n{\r\n   Name = \"Ann\"\r\n   Profile = 3\r\n"
        "   Played = 123456789012\r\n}\r\n"});
    seeds.push_back({"empty.gvf", ""});
    seeds.push_back({"damaged.gvf", "Graphics\r\n{\r\n   Size = \r\n}\r\nBindings \"F2\"\r\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartGvf();
    // Built once, on the first input; the fields keep their values from one input to the next.
    static GraphicsSection graphics;
    static PlayerSection player;
    if (g_path.empty()) {
        g_path = std::string(fuzzScratchFile(data, size, ".prefs.gvf"));
        atexit(removeFiles);
    }
    // Clears what the previous input left, since an old .damaged file would trip the check at the
    // end. The input is then written again, because this removes it too.
    removeFiles();
    fuzzScratchFile(data, size, ".prefs.gvf");
    // The last byte's low bit picks the form: a text ending in a newline (0x0A) gives 0, one
    // ending in 0x0B gives 1. Empty input gives 0.
    const int binary = size > 0 && (data[size - 1] & 1);
    if (!openAndLoad(binary)) {
        closeAndForget();
        return 0;
    }
    const int saved = Preferences::save();
    closeAndForget();
    if (!saved)
        return 0;
    // The input itself may rightly have been set aside as damaged. Removing that copy makes the
    // next check speak only of the saved file.
    unlink((g_path + ".damaged").c_str());
    if (!openAndLoad(binary) || access((g_path + ".damaged").c_str(), F_OK) == 0)
        abort();  // the program could not read what it wrote
    closeAndForget();
    return 0;
}
