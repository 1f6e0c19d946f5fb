/*
 * Runs the built archive tool through the shell and checks its pack, list and cat commands by exit
 * code, output and error text. Each test lays out a folder tree or a damaged archive in a
 * temporary folder, runs the tool on it and reads back both captured streams. Packed content is
 * checked by printing entries again and comparing them with the bytes that went in. QZZ_TOOL has
 * to be a string literal from the build.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/qzzfile.h"
#include "tests/engine/platform/archivefixture.h"

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the built qzz tool with arguments (already quoted where needed).
ToolRun runQzz(const TempDir& dir, const std::string& args)
{
    // Both streams are captured at the top of dir, outside the subfolders that get packed, so they
    // never end up in an archive. Each run overwrites them.
    const std::string command = "'" QZZ_TOOL "' " + args + " >'" + (dir / "stdout") + "' 2>'" + (dir / "stderr") + "'";
    const int status = std::system(command.c_str());
    // A run that did not exit normally gives -1, which no test expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
}

// Counts newline characters, so a last line without one is not counted.
int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace

TEST(QzzTool, PacksListsAndCatsExactBytes)
{
    TempDir dir;
    const Bytes noise = noiseBytes(20000, 11);
    const Bytes text = textBytes(std::string(3000, 't'));
    ASSERT_TRUE(writeBytes(dir / "in/sounds/hit.bin", noise));
    ASSERT_TRUE(writeBytes(dir / "in/scripts/state/startup.sm", text));
    ASSERT_TRUE(writeBytes(dir / "in/README.md", textBytes("skip me")));

    // The patterns are quoted for the shell, which would otherwise try to expand them itself.
    ToolRun pack = runQzz(dir,
        "pack '" + (dir / "in") + "' '" + (dir / "d.qzz") + "' --store '*.bin' --exclude README.md --prefix data/");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;

    ToolRun list = runQzz(dir, "list '" + (dir / "d.qzz") + "'");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // One heading line and two entries; the excluded README.md adds none.
    EXPECT_EQ(lineCount(list.out), 3) << list.out;
    EXPECT_NE(list.out.find("data/scripts/state/startup.sm"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("README"), std::string::npos) << list.out;
    // Skips the heading. The loop below then splits each row at white space into five columns,
    // which works because no path here contains a blank.
    std::istringstream rows(list.out.substr(list.out.find('\n') + 1));
    std::string flags, offset, size, packed, path;
    std::vector<std::pair<std::string, std::string>> seen;
    while (rows >> flags >> offset >> size >> packed >> path)
        seen.emplace_back(path, flags);
    // The order is part of the check: scripts comes before sounds although the files were created
    // the other way round. hit.bin matches the --store pattern and has flags 0.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"data/scripts/state/startup.sm", "6"}, {"data/sounds/hit.bin", "0"}};
    EXPECT_EQ(seen, expected);

    const struct {
        // The second row asks for its entry with backslashes and in different case, and must still
        // find it.
        const char* entry;
        const Bytes& bytes;
    } cats[] = {{"data/sounds/hit.bin", noise}, {"DATA\\Scripts\\State\\startup.SM", text}};
    for (const auto& c : cats) {
        ToolRun cat = runQzz(dir, "cat '" + (dir / "d.qzz") + "' '" + c.entry + "'");
        EXPECT_EQ(cat.exitCode, 0) << c.entry << ": " << cat.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of raw bytes.
        EXPECT_TRUE(cat.out == std::string(c.bytes.begin(), c.bytes.end())) << c.entry;
    }
}

TEST(QzzTool, BadInputGivesOneErrorLineAndExitCode1)
{
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "short.qzz", textBytes("QZZ0")));
    ASSERT_TRUE(writeBytes(dir / "magic.qzz", textBytes("ZIP0aaaabbbbcccc")));
    ASSERT_TRUE(writeBytes(dir / "good.qzz", buildArchive({{"a.txt", textBytes("a"), false}})));
    // The second record is cut short: the reader's own line must not add to the tool's.
    Bytes table = buildArchive({{"a.txt", textBytes("a"), false}, {"b.txt", textBytes("b"), false}});
    // Keeps the header, the first record with 6 bytes for its name "a.txt", and 10 bytes of the
    // second record. The file data goes as well.
    table.resize(qzzFile::HEADER_SIZE + qzzFile::ENTRY_FIXED_SIZE + 6 + 10);
    ASSERT_TRUE(writeBytes(dir / "table.qzz", table));
    // A packed entry whose stream is garbled mounts but does not open.
    Bytes garbled = buildArchive({{"p.bin", noiseBytes(3000, 12), true}});
    // Noise hardly shrinks, so the archive is well over 200 bytes and the unsigned subtraction
    // cannot wrap.
    for (size_t i = garbled.size() - 200; i < garbled.size(); ++i)
        garbled[i] = 0xFF;
    ASSERT_TRUE(writeBytes(dir / "garbled.qzz", garbled));
    const std::string cases[] = {
        "list '" + (dir / "short.qzz") + "'",
        "cat '" + (dir / "magic.qzz") + "' a.txt",
        "list '" + (dir / "missing.qzz") + "'",
        "cat '" + (dir / "good.qzz") + "' b.txt",
        "list '" + (dir / "table.qzz") + "'",
        "cat '" + (dir / "table.qzz") + "' a.txt",
        "cat '" + (dir / "garbled.qzz") + "' p.bin",
        "pack '" + (dir / "no-such-folder") + "' '" + (dir / "x.qzz") + "'",
    };
    for (const std::string& args : cases) {
        ToolRun run = runQzz(dir, args);
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_EQ(lineCount(run.err), 1) << args << ": " << run.err;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // line begins with "qzz: ".
        EXPECT_EQ(run.err.rfind("qzz: ", 0), 0u) << args << ": " << run.err;
        // Also holds for the garbled entry: nothing may be printed before the failure is known.
        EXPECT_TRUE(run.out.empty()) << args;
    }
    EXPECT_EQ(runQzz(dir, "frobnicate").exitCode, 1);
}

TEST(QzzTool, PacksFurtherFoldersUnderTheSamePrefixAndRefusesAPathTwice)
{
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "text/scripts/a.gvf", textBytes("a = 1")));
    ASSERT_TRUE(writeBytes(dir / "made/sprites/ball.png", noiseBytes(500, 3)));
    ASSERT_TRUE(writeBytes(dir / "made/sounds/hit.wav", noiseBytes(700, 4)));

    ToolRun pack = runQzz(dir,
        "pack '" + (dir / "text") + "' '" + (dir / "d.qzz") + "' --also '" + (dir / "made") +
            "' --prefix data/ --store '*.png'");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ToolRun list = runQzz(dir, "list '" + (dir / "d.qzz") + "'");
    for (const char* path : {"data/scripts/a.gvf", "data/sprites/ball.png", "data/sounds/hit.wav"})
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
    ToolRun cat = runQzz(dir, "cat '" + (dir / "d.qzz") + "' data/sounds/hit.wav");
    // The same size and seed give the same bytes as those written above.
    const Bytes wav = noiseBytes(700, 4);
    EXPECT_TRUE(cat.out == std::string(wav.begin(), wav.end()));

    // The same entry from two folders (or differing only in case) would shadow one of them.
    ASSERT_TRUE(writeBytes(dir / "clash/Scripts/A.gvf", textBytes("a = 2")));
    ToolRun clash = runQzz(
        dir, "pack '" + (dir / "text") + "' '" + (dir / "e.qzz") + "' --also '" + (dir / "clash") + "' --prefix data/");
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_NE(clash.err.find("stored twice"), std::string::npos) << clash.err;
    // --also comes last, with no folder after it.
    EXPECT_EQ(runQzz(dir, "pack '" + (dir / "text") + "' '" + (dir / "f.qzz") + "' --also").exitCode, 1);
}
