// No file includes a layer above its own, with the order of layers.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/layers/includelayers.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string describe(const std::vector<UpwardInclude>& found)
{
    std::string text;
    for (const UpwardInclude& u : found)
        text += u.file + ":" + std::to_string(u.line) + " includes " + u.included + "\n";
    return text;
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "layers-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

}  // namespace

TEST(IncludeLayers, NoFileIncludesALayerAboveItsOwn)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse(readText(fs::path(ZARVO_SOURCE_DIR) / "layers.txt"), &problem)) << problem;
    const std::vector<UpwardInclude> found = findUpwardIncludes(ZARVO_SOURCE_DIR, order);
    EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(IncludeLayers, TheOrderNamesEveryLibraryOfTheHouse)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse(readText(fs::path(ZARVO_SOURCE_DIR) / "layers.txt"), &problem)) << problem;
    for (const char* folder : {"platform", "audio", "analytics", "marketing", "shell", "game", "tools"})
        EXPECT_NE(-1, order.rankOf(std::string(folder) + "/x.h")) << folder;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZARVO_SOURCE_DIR) / "engine")) {
        if (entry.is_directory()) {
            EXPECT_NE(-1, order.rankOf("engine/" + entry.path().filename().string() + "/x.h")) << entry.path();
        }
    }
}

TEST(IncludeLayers, OrderTextIsReadLineByLine)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse("# lowest first\nbase\n\nmid other/  # one layer\ntop\ntop/inner\n", &problem));
    EXPECT_EQ(0, order.rankOf("base/a.h"));
    EXPECT_EQ(1, order.rankOf("mid/a.h"));
    EXPECT_EQ(1, order.rankOf("other/deep/a.h"));
    EXPECT_EQ(2, order.rankOf("top/a.h"));
    EXPECT_EQ(3, order.rankOf("top/inner/a.h")) << "the longest folder holds the file";
    EXPECT_EQ(-1, order.rankOf("topper/a.h"));
    EXPECT_EQ(-1, order.rankOf("tests/a.h"));

    EXPECT_FALSE(order.parse("a\nb a\n", &problem));
    EXPECT_NE(std::string::npos, problem.find("\"a\" is listed twice"));
    EXPECT_FALSE(order.parse("# nothing\n", &problem));
}

TEST_F(TempTree, AnIncludeOfAHigherLayerIsFoundWithItsLine)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse("low\nmid same\nhigh\nhigh/inner\n", &problem));
    writeText(root / "low/a.h", "#pragma once\n#include \"low/b.h\"\n");
    writeText(root / "mid/c.cpp", "#include \"low/a.h\"\n#include \"same/d.h\"\n#include <high/e.h>\n");
    writeText(root / "same/d.h", "#include \"mid/x.h\"\n");
    writeText(root / "high/inner/f.c", "#include \"high/g.h\"\n");
    writeText(root / "tests/t.cpp", "#include \"high/inner/f.h\"\n");
    EXPECT_TRUE(findUpwardIncludes(root.string(), order).empty()) << describe(findUpwardIncludes(root.string(), order));

    writeText(root / "low/deep/b.cpp", "// up\n  #  include \"mid/c.h\"\n");
    writeText(root / "high/h.h", "#include \"high/inner/f.h\"\n");
    const std::vector<UpwardInclude> found = findUpwardIncludes(root.string(), order);
    ASSERT_EQ(2u, found.size()) << describe(found);
    const std::string text = describe(found);
    EXPECT_NE(std::string::npos, text.find("low/deep/b.cpp:2 includes mid/c.h")) << text;
    EXPECT_NE(std::string::npos, text.find("high/h.h:1 includes high/inner/f.h")) << text;
}
