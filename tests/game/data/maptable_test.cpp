// The map table (tools/levels/mapset.py) against what is made or written
// from it: every map's own number, the pictures, the names in both
// languages, the statistics page and the reverb rooms name the same maps,
// and no two maps' paths lie close together, and the covers the build
// painted keep off the open paths. The checks are the level tools' own
// script, run here on the shipped data and on damaged copies.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/data/toolrun.h"
#include "tests/game/program/filebytes.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = ZARVO_SOURCE_DIR;

void writeFile(const fs::path& name, const std::string& text)
{
    fs::create_directories(name.parent_path());
    std::ofstream(name, std::ios::binary) << text;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
}

// A scratch copy of the files the table is checked against.
class MapTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zarvo2-maptable-" + std::to_string(getpid()));
        for (const char* file :
            {"tools/art/backgrounds.py", "data/locale/english/strings.gvf", "data/locale/french/strings.gvf",
                "data/scripts/interface/profile_stats.ui", "data/sound/environments.gvf"})
            writeFile(m_dir / file, readFileBytes(kSource / file));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    ToolRun check() { return runTool("checkmaps.py", "--only table --source '" + m_dir.string() + "'"); }

    fs::path m_dir;
};

}  // namespace

TEST(MapCheckTest, TheShippedMapsAgreeWithTheirTableAndLieApart)
{
    const fs::path pictures = fs::path(ZARVO_BINARY_DIR) / "data_gen/data/images";
    const ToolRun run = runTool("checkmaps.py", "--pictures '" + pictures.string() + "'");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("0 faults")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("covers: not checked")) << run.output;
}

TEST_F(MapTableTest, ACopyOfTheShippedFilesAgrees)
{
    const ToolRun run = check();
    EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(MapTableTest, EachFileThatDisagreesIsNamed)
{
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* fault;
    };
    const Case cases[] = {
        {"tools/art/backgrounds.py", "    \"cavern_deep\": (", "    \"cavern_deeper\": (",
            "no cavern_deep in the pictures' table"},
        {"data/locale/english/strings.gvf", "\"MAP_LAGOON_REEF\" \"Coral Reef\"", "\"MAP_LAGOON_REEF\" \"Coral Bay\"",
            "the english strings name MAP_LAGOON_REEF \"Coral Bay\", the map table \"Coral Reef\""},
        {"data/locale/french/strings.gvf", "String \"MAP_VOLCANO_ASH\"", "String \"MAP_VOLCANO_ASHES\"",
            "no volcano_ash in the french strings"},
        {"data/scripts/interface/profile_stats.ui", "Text = \"MAP_TEMPLE_MOON\"", "Text = \"MAP_TEMPLE_DAWN\"",
            "the statistics page names map 57 MAP_TEMPLE_DAWN, the map table MAP_TEMPLE_MOON"},
        {"data/scripts/interface/profile_stats.ui", "uiFrame Map_75", "uiFrame Map_76",
            "the statistics page has a row for map 76"},
        {"data/sound/environments.gvf", "\nlagoon_mist\n", "\nlagoon_fog\n",
            "the reverb rooms: lagoon_fog is not in the map table"},
    };
    for (const Case& c : cases) {
        const std::string original = readFileBytes(m_dir / c.file);
        std::string changed = original;
        replaceOnce(changed, c.from, c.to);
        writeFile(m_dir / c.file, changed);
        const ToolRun run = check();
        writeFile(m_dir / c.file, original);
        EXPECT_EQ(1, run.status) << c.file << ": " << c.to << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.fault)) << c.file << ": " << c.to << "\n" << run.output;
    }
}

// A map's number is written in its entry: two entries with one number, or
// one without, are found.
TEST_F(MapTableTest, EveryMapHasANumberOfItsOwn)
{
    const std::string table = readFileBytes(kSource / "tools/levels/mapset.py");
    const struct {
        const char* from;
        const char* to;
        const char* fault;
    } cases[] = {
        {"_map(57, \"temple_moon\"", "_map(56, \"temple_moon\"", "maps temple_dusk, temple_moon share the number 56"},
        {"_map(64, \"cavern_deep\"", "_map(None, \"cavern_deep\"", "map cavern_deep has no number"},
    };
    for (const auto& c : cases) {
        std::string changed = table;
        replaceOnce(changed, c.from, c.to);
        writeFile(m_dir / "mapset.py", changed);
        const ToolRun run = runTool("checkmaps.py",
            "--only table --source '" + m_dir.string() + "' --mapset '" + (m_dir / "mapset.py").string() + "'");
        EXPECT_EQ(1, run.status) << c.to << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.fault)) << c.to << "\n" << run.output;
    }
}

// Two maps sharing a path are found, however the rest of the set lies.
TEST(MapCheckTest, TwoMapsWithOnePathAreTooClose)
{
    const fs::path levels = fs::temp_directory_path() / ("zarvo2-mappaths-" + std::to_string(getpid()));
    fs::create_directories(levels);  // the script writes only into a folder that is there
    ToolRun run = runTool("makepaths.py", "'" + levels.string() + "'");
    ASSERT_EQ(0, run.status) << run.output;
    const fs::path maps = levels / "maps";
    fs::copy_file(maps / "temple/path1.obj", maps / "temple_court/path1.obj", fs::copy_options::overwrite_existing);
    run = runTool("checkmaps.py", "--only apart --levels '" + levels.string() + "'");
    fs::remove_all(levels);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("maps 51 temple and 55 temple_court lie 0.0 units apart"))
        << run.output;
}

// The level tools write the shipped paths, level files and stage maps: run
// again on a copy, they write the same bytes, so a hand edit of a written
// file cannot be lost at the tools' next run.
TEST(MapToolsTest, TheShippedLevelDataIsWhatTheToolsWrite)
{
    const fs::path scratch = fs::temp_directory_path() / ("zarvo2-maptools-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "interface");
    fs::copy(kSource / "data/levels", scratch / "levels", fs::copy_options::recursive);
    const std::pair<const char*, fs::path> runs[] = {{"makepaths.py", scratch / "levels"},
        {"makelevels.py", scratch / "levels"}, {"makestagemaps.py", scratch / "interface"}};
    for (const auto& tool : runs) {
        const ToolRun run = runTool(tool.first, "'" + tool.second.string() + "'");
        ASSERT_EQ(0, run.status) << tool.first << ": " << run.output;
    }
    std::vector<std::string> differ;
    const std::pair<fs::path, fs::path> folders[] = {
        {scratch / "levels", kSource / "data/levels"}, {scratch / "interface", kSource / "data/scripts/interface"}};
    for (const auto& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder.first))
            if (entry.is_regular_file()) {
                const fs::path shipped = folder.second / fs::relative(entry.path(), folder.first);
                if (!fs::exists(shipped) || readFileBytes(shipped) != readFileBytes(entry.path()))
                    differ.push_back(shipped.string());
            }
    fs::remove_all(scratch);
    std::string names;
    for (const std::string& name : differ)
        names += "\n  " + name;
    EXPECT_TRUE(differ.empty()) << "written otherwise by the tools:" << names;
}
