// Every effect file the game ships reads without a complaint: no unknown
// item class or misspelt word slips into the data unseen.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/objeffect.h"
#include "engine/ui/eitransition.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

typedef SceneTest ShippedEffectsTest;

TEST_F(ShippedEffectsTest, EveryShippedEffectFileLoadsCleanly)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* folder : {"/data/effects", "/data/scripts/game"})
        for (const fs::directory_entry& entry :
            fs::recursive_directory_iterator(std::string(ZARVO_SOURCE_DIR) + folder))
            if (entry.path().extension() == ".ofx")
                files.push_back(entry.path().string());
    ASSERT_GE(files.size(), 40u);
    // The curtain's item is the interface's: kept in the program as the
    // interface keeps it.
    objType::s_keepLinked({&eiTransition::s_type});
    for (const std::string& path : files) {
        LogCapture log;
        objEffect effect;
        EXPECT_EQ(1, Object::loadRoot(&effect, path.c_str())) << path;
        EXPECT_NE(nullptr, effect.firstChildNode()) << path << ": no items";
        EXPECT_EQ(std::string::npos, log.plain.find("Error")) << path << "\n" << log.plain;
        EXPECT_EQ(std::string::npos, log.plain.find("Warning")) << path << "\n" << log.plain;
    }
}

}  // namespace
