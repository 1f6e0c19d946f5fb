// The game's own object files: a player's profile with its records (level
// results, best scores, high scores, ranks, game modes) as the profile list
// reads it, and the high-score and rank tables of the data. What loads as a
// profile must write and load again, as every save does.
#include <cstdlib>

#include "engine/platform/gvfileiter.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/object.h"
#include "engine/runtime/objtype.h"
#include "fuzz/common/gvfharness.h"
#include "game/server/zarvo1profile.h"

namespace {

// Objects write themselves into a document as the profile's save does.
struct Saver : Object {
    static int save(Object* object, GVFileIter* cursor) { return _saveObject(object, cursor, 1); }
};

std::string written(Object* object, int binary)
{
    GVFileIter cursor(static_cast<const char*>(nullptr), GVFileIter::WRITE);
    if (!Saver::save(object, &cursor) || !cursor.document())
        abort();
    return fuzzSaveGvf(*cursor.document(), binary);
}

void start()
{
    static const bool started = [] {
        fuzzStartGvf();
        objType::s_buildTypeTable();
        return true;
    }();
    (void)started;
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    start();
    Zarvo1_Profile fresh;
    fresh.createChildren();
    seeds.push_back({"profile.gvf", written(&fresh, 1)});
    seeds.push_back({"profile.txt.gvf", written(&fresh, 0)});
    seeds.push_back({"highscores.gvf", fuzzReadSourceFile("data/scripts/game/highscores.gvf")});
    seeds.push_back({"ranks.gvf", fuzzReadSourceFile("data/scripts/game/ranks.gvf")});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    int status = 0;
    Object* loaded = Object::load(fuzzScratchFile(data, size, ".gvf"), nullptr, 0, &status);
    gvFileFactory::instance()->garbageCollect(1);
    if (!loaded)
        return 0;
    if (loaded->getType()->isA(&AppProfile::s_type)) {
        static_cast<AppProfile*>(loaded)->createChildren();
        for (int binary = 0; binary < 2; ++binary) {
            const std::string bytes = written(loaded, binary);
            Object* again =
                Object::load(fuzzScratchFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ".gvf"),
                    nullptr, 0, &status);
            gvFileFactory::instance()->garbageCollect(1);
            if (!again)
                abort();  // a profile the game wrote and cannot read again is a lost player
            delete again;
        }
    }
    delete loaded;
    return 0;
}
