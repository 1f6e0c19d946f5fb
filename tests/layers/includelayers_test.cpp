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

// A file that cannot be opened gives an empty text, which parse then refuses because it lists no
// layer.
std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file that already exists, which lets a test change its tree halfway. The unnamed
// stream closes at the end of its statement, so the text is on disk before a search reads it.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The tests below search this text for their expected findings, so its wording is part of what
// they check as well as the failure message.
std::string describe(const std::vector<UpwardInclude>& found)
{
    std::string text;
    for (const UpwardInclude& u : found)
        text += u.file + ":" + std::to_string(u.line) + " includes " + u.included + "\n";
    return text;
}

// Gives each test a new folder of its own as the root and removes it with its contents afterwards.
class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "layers-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so root can be taken from pattern
        // only after this call.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

std::string describe(const std::vector<UpwardLink>& found)
{
    std::string text;
    for (const UpwardLink& u : found)
        text += u.file + ": " + u.library + " links " + u.dependency + "\n";
    return text;
}

}  // namespace

TEST(IncludeLayers, NoFileIncludesALayerAboveItsOwn)
{
    LayerOrder order;
    std::string problem;
    // This has to stop the test on failure: with no folders in the order the search would visit
    // nothing, and the empty result would pass.
    ASSERT_TRUE(order.parse(readText(fs::path(ZARVO_SOURCE_DIR) / "layers.txt"), &problem)) << problem;
    const std::vector<UpwardInclude> found = findUpwardIncludes(ZARVO_SOURCE_DIR, order);
    EXPECT_TRUE(found.empty()) << describe(found);
}

// Links point down as includes do: a link upwards only hides a layer break
// from the linker, or is a stale one that slows every link.
TEST(IncludeLayers, NoLibraryLinksALayerAboveItsOwn)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse(readText(fs::path(ZARVO_SOURCE_DIR) / "layers.txt"), &problem)) << problem;
    const std::vector<UpwardLink> found = findUpwardLinks(ZARVO_SOURCE_DIR, order);
    EXPECT_TRUE(found.empty()) << describe(found);
}

// The searches skip folders that are not listed, so a forgotten one would go unchecked without a
// sign. This test makes such a gap fail.
TEST(IncludeLayers, TheOrderNamesEveryLibraryOfTheHouse)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse(readText(fs::path(ZARVO_SOURCE_DIR) / "layers.txt"), &problem)) << problem;
    // The file x.h need not exist; rankOf works on the text alone and needs something after the
    // folder's name.
    for (const char* folder : {"platform", "audio", "analytics", "marketing", "shell", "game", "tools"})
        EXPECT_NE(-1, order.rankOf(std::string(folder) + "/x.h")) << folder;
    // The engine folders are read from disk, so a new one fails here until layers.txt covers it.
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
    // The comment line and the blank line take no rank, so base is 0, mid and other share 1, top
    // is 2 and top/inner 3. The slash after other is dropped.
    ASSERT_TRUE(order.parse("# lowest first\nbase\n\nmid other/  # one layer\ntop\ntop/inner\n", &problem));
    EXPECT_EQ(0, order.rankOf("base/a.h"));
    EXPECT_EQ(1, order.rankOf("mid/a.h"));
    EXPECT_EQ(1, order.rankOf("other/deep/a.h"));
    EXPECT_EQ(2, order.rankOf("top/a.h"));
    EXPECT_EQ(3, order.rankOf("top/inner/a.h")) << "the longest folder holds the file";
    EXPECT_EQ(-1, order.rankOf("topper/a.h"));
    EXPECT_EQ(-1, order.rankOf("tests/a.h"));

    // A repeat is refused across lines too. The same order object is used again, which works
    // because parse clears it first.
    EXPECT_FALSE(order.parse("a\nb a\n", &problem));
    EXPECT_NE(std::string::npos, problem.find("\"a\" is listed twice"));
    EXPECT_FALSE(order.parse("# nothing\n", &problem));
}

TEST_F(TempTree, AnIncludeOfAHigherLayerIsFoundWithItsLine)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse("low\nmid same\nhigh\nhigh/inner\n", &problem));
    // This first tree is within the rules: low is 0, mid and same are 1, high is 2 and high/inner
    // 3. It covers includes within a layer, between folders of equal rank, and downwards from
    // high/inner to high.
    writeText(root / "low/a.h", "#pragma once\n#include \"low/b.h\"\n");
    writeText(root / "mid/c.cpp", "#include \"low/a.h\"\n#include \"same/d.h\"\n#include <high/e.h>\n");
    writeText(root / "same/d.h", "#include \"mid/x.h\"\n");
    writeText(root / "high/inner/f.c", "#include \"high/g.h\"\n");
    // The tests folder is not in the order, so its include of the top layer is not looked at.
    writeText(root / "tests/t.cpp", "#include \"high/inner/f.h\"\n");
    EXPECT_TRUE(findUpwardIncludes(root.string(), order).empty()) << describe(findUpwardIncludes(root.string(), order));

    // The include stands on the second line with blanks around the '#', and goes from rank 0 to 1.
    // The next file goes from high, 2, to its own subfolder high/inner, 3.
    writeText(root / "low/deep/b.cpp", "// up\n  #  include \"mid/c.h\"\n");
    writeText(root / "high/h.h", "#include \"high/inner/f.h\"\n");
    const std::vector<UpwardInclude> found = findUpwardIncludes(root.string(), order);
    ASSERT_EQ(2u, found.size()) << describe(found);
    const std::string text = describe(found);
    EXPECT_NE(std::string::npos, text.find("low/deep/b.cpp:2 includes mid/c.h")) << text;
    EXPECT_NE(std::string::npos, text.find("high/h.h:1 includes high/inner/f.h")) << text;
}

TEST_F(TempTree, ALinkToAHigherLayerIsFoundWhereverItIsMade)
{
    LayerOrder order;
    std::string problem;
    ASSERT_TRUE(order.parse("low\nmid same\nhigh\n", &problem));
    // Threads::Threads is declared nowhere in the tree, so this link has no rank to compare and is
    // dropped.
    writeText(root / "low/CMakeLists.txt", "zarvo_library(low_lib DEPS Threads::Threads)\n");
    writeText(root / "mid/CMakeLists.txt",
        "# zarvo_library(mid_lib DEPS high_lib)\nzarvo_library(mid_lib DEPS low_lib same_lib PNG::PNG)\n");
    // mid_lib and same_lib link each other, which is accepted because both folders have rank 1 and
    // only a strictly higher rank is reported.
    writeText(
        root / "same/CMakeLists.txt", "zarvo_library(same_lib)\ntarget_link_libraries(same_lib PUBLIC mid_lib)\n");
    writeText(root / "high/CMakeLists.txt", "zarvo_library(high_lib DEPS mid_lib low_lib)\n");
    writeText(root / "tests/CMakeLists.txt", "zarvo_test(test_all DEPS high_lib)\n");
    EXPECT_TRUE(findUpwardLinks(root.string(), order).empty()) << describe(findUpwardLinks(root.string(), order));

    // Declared upwards, and added later from another folder over two lines.
    writeText(root / "mid/CMakeLists.txt", "zarvo_library(mid_lib DEPS low_lib high_lib)\n");
    // low_lib is declared in low, rank 0, and same_lib in same, rank 1, so the link is reported
    // under the file that makes it. In mid only high_lib is upwards, which makes two findings.
    writeText(root / "low/inner/CMakeLists.txt", "target_link_libraries(low_lib PRIVATE\n  same_lib)  # the cycle\n");
    const std::vector<UpwardLink> found = findUpwardLinks(root.string(), order);
    ASSERT_EQ(2u, found.size()) << describe(found);
    const std::string text = describe(found);
    EXPECT_NE(std::string::npos, text.find("mid/CMakeLists.txt: mid_lib links high_lib")) << text;
    EXPECT_NE(std::string::npos, text.find("low/inner/CMakeLists.txt: low_lib links same_lib")) << text;
}
