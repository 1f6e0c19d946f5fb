/*
 * Exercises the static File interface on real temporary folders and on small archives built for
 * the test: resolving and registering paths, putting a root folder in front, reading, seeking and
 * buffered writing. Tests that open, register or mount anything hold a FileLayer on the stack
 * while they do so, and where there is a temporary folder it is declared first and outlives the
 * layer. The last argument of open is 1 for a file held whole or written through a buffer and 0
 * for a stream. Written results are read back with plain stdio, so a fault in File cannot hide
 * itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "engine/platform/file.h"
#include "tests/engine/platform/archivefixture.h"

namespace {

// Drops the return value, so a path that was cut short comes back as its cut text.
std::string resolve(const char* path)
{
    char out[File::PATH_SIZE];
    File::_resolvePath(path, out);
    return out;
}

// A missing file gives the same empty result as an empty one.
Bytes diskBytes(const std::string& path)
{
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back(static_cast<unsigned char>(c));
    fclose(f);
    return out;
}

}  // namespace

TEST(FilePath, Normalises)
{
    // Backslashes turn into slashes first, so "a\b\..\c" loses b and gives "a/c". A ".." with
    // nothing before it stays in a relative path but vanishes at the root, and a leading "./" is
    // kept. Only a whole component counts: "..b" is an ordinary name.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a\\b\\..\\c", "a/c"},
        {"./x", "./x"},
        {"../x", "../x"},
        {"a/./b", "a/b"},
        {"a/././b", "a/b"},
        {"x/a/../b", "x/b"},
        {"a/../b", "b"},
        {"a/b/..", "a"},
        {"a/..b", "a/..b"},
        {"/tmp/a/../b", "/tmp/b"},
        {"/../b", "/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.in), c.out) << "\"" << c.in << "\"";
    EXPECT_EQ(resolve(std::string(400, 'p').c_str()), std::string(259, 'p'));

    char out[File::PATH_SIZE];
    // The result tells a cut path (0) from a whole one (1). 259 characters are the most that fit
    // with the closing NUL, and a path that got shorter only through ".." still counts as whole.
    EXPECT_EQ(File::_resolvePath(std::string(400, 'p').c_str(), out), 0) << "cut short";
    EXPECT_EQ(File::_resolvePath(std::string(259, 'p').c_str(), out), 1);
    EXPECT_EQ(File::_resolvePath("a/b/..", out), 1);
}

TEST(FilePath, PathTooLongToResolveOpensNothing)
{
    TempDir dir;
    FileLayer layer;
    // The file a 259-character cut of the long path would name.
    const std::string cut = (dir / "") + std::string(File::PATH_SIZE - 1 - (dir / "").size(), 'n');
    ASSERT_TRUE(writeBytes(cut, textBytes("wrong file")));
    const std::string tooLong = cut + "nnnnnnnnnn";
    EXPECT_EQ(File::open(tooLong.c_str(), "rb", 0), nullptr);
    // Opening for writing would empty the file if the path were silently cut; the read below shows
    // its text is still there.
    EXPECT_EQ(File::open(tooLong.c_str(), "wb", 1), nullptr);
    EXPECT_EQ(readAndClose(File::open(cut.c_str(), "rb", 0)), textBytes("wrong file"));
}

TEST(FilePath, RegisteredIdsAreStableAndCaseBlind)
{
    FileLayer layer;
    // Starts at -2 because -1 is a real answer, the id of the empty path, so an id that was never
    // written would show.
    int first = -2, again = -2, other = -2;
    ASSERT_EQ(File::registerPath("data/a.png", &first), 1);
    EXPECT_EQ(first, 511) << "the pool hands out its last slot first";
    ASSERT_EQ(File::registerPath("Data\\A.png", &again), 1);
    EXPECT_EQ(again, first);
    ASSERT_EQ(File::registerPath("data/b.png", &other), 1);
    EXPECT_EQ(other, 510);
    EXPECT_STREQ(File::getPath(first), "data/a.png");

    int empty = 0;
    EXPECT_EQ(File::registerPath("", &empty), 1);
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(File::registerPath("x", nullptr), 0);
    EXPECT_EQ(File::getPath(-1), nullptr);
    // Only 511 and 510 have been given out so far, so slot 3 is still empty.
    EXPECT_EQ(File::getPath(3), nullptr) << "never handed out";

    // Past the first 512 the table grows and ids go on.
    int id = -1;
    // With the two ids above, 602 are needed, more than 512. Each pass overwrites id, which ends
    // as that of "p599".
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(File::registerPath(("p" + std::to_string(i)).c_str(), &id), 1);
    EXPECT_GE(id, 512);
    EXPECT_STREQ(File::getPath(id), "p599");

    // A path longer than a table key keeps one id, under its first 255 bytes.
    const std::string longPath(300, 'L');
    int longId = -1, longAgain = -1;
    ASSERT_EQ(File::registerPath(longPath.c_str(), &longId), 1);
    ASSERT_EQ(File::registerPath(longPath.c_str(), &longAgain), 1);
    EXPECT_EQ(longAgain, longId);
    EXPECT_EQ(File::getPath(longId), std::string(255, 'L'));
}

TEST(FileRoot, RootFileWinsForReadingOnly)
{
    TempDir dir;
    InFolder inside(dir.path());
    // The two entries differ in content, so the text read back tells which path was served:
    // "german/strings.gvf" or the plain name.
    ASSERT_TRUE(writeBytes(dir / "lang.qzz",
        buildArchive({{"german/strings.gvf", textBytes("root"), true}, {"strings.gvf", textBytes("plain"), false}})));
    FileLayer layer;
    ASSERT_EQ(File::loadArchive("lang.qzz", 1), 1);
    EXPECT_EQ(File::setRoot("german", "strings.gvf"), 1);
    EXPECT_EQ(readAndClose(File::open("strings.gvf", "rb", 0)), textBytes("root"));

    File* written = File::open("other.txt", "wb", 0);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(File::write("w", 1, 1, written), 1);
    EXPECT_EQ(File::close(written), 0);
    EXPECT_EQ(diskBytes(dir / "other.txt"), textBytes("w")) << "no root in front of a write";
    EXPECT_FALSE(std::filesystem::exists(dir / "german"));

    // Both calls fail, yet the next read no longer gives "root": a failed call still takes the
    // earlier root out of use.
    EXPECT_EQ(File::setRoot("french", "missing.gvf"), 0);
    EXPECT_EQ(File::setRoot("", "strings.gvf"), 0);
    // The failed root stays set: nothing under "french" exists, so the plain path serves.
    EXPECT_EQ(readAndClose(File::open("strings.gvf", "rb", 0)), textBytes("plain"));
}

TEST(FileDisk, WholeFileReadsSeeksAndSizes)
{
    TempDir dir;
    FileLayer layer;
    const Bytes fifty = noiseBytes(50, 4);
    ASSERT_TRUE(writeBytes(dir / "fifty", fifty));
    ASSERT_TRUE(writeBytes(dir / "empty", {}));

    File* empty = File::open((dir / "empty").c_str(), "rb", 1);
    ASSERT_NE(empty, nullptr);
    // An empty file opens successfully but has no buffer, so callers must not take a null buffer
    // for a failed open.
    EXPECT_EQ(empty->m_size, 0u);
    EXPECT_EQ(empty->m_buffer, nullptr);
    unsigned char byte;
    EXPECT_EQ(File::read(&byte, 1, 1, empty), 0);
    File::close(empty);

    File* file = File::open((dir / "fifty").c_str(), "rb", 1);
    ASSERT_NE(file, nullptr);
    // Origin 2 counts from the end: 50 - 10 = 40.
    EXPECT_EQ(File::seek(file, -10, 2), 0);
    EXPECT_EQ(file->m_position, 40u);
    unsigned char out[16];
    // Twelve bytes are asked for and 10 are left, which makes two whole elements of 4, or 8 bytes.
    EXPECT_EQ(File::read(out, 4, 3, file), 2) << "whole elements of the 10 bytes left";
    EXPECT_EQ(memcmp(out, fifty.data() + 40, 8), 0);
    EXPECT_EQ(File::seek(file, 100, 1), 0);
    EXPECT_EQ(file->m_position, 50u) << "clamped to the end";
    EXPECT_EQ(File::read(out, 1, 1, file), 0);
    // 50 - 60 lies before the start. Unlike a seek past the end, which clamps and succeeds, this
    // reports an error and also moves the position to 0.
    EXPECT_NE(File::seek(file, -60, 2), 0);
    EXPECT_EQ(file->m_position, 0u);
    EXPECT_NE(File::seek(file, 5, 9), 0) << "unknown origin";
    EXPECT_EQ(File::seek(file, LONG_MAX, 1), 0);
    EXPECT_EQ(file->m_position, 50u) << "an offset that overflows still clamps";
    EXPECT_NE(File::seek(file, LONG_MIN, 2), 0);
    EXPECT_EQ(file->m_position, 0u);
    EXPECT_EQ(File::read(out, 0, 4, file), 0) << "element size 0";
    EXPECT_EQ(file->m_position, 0u);
    File::close(file);

    File* stream = File::open((dir / "fifty").c_str(), "rb", 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(File::seek(stream, 20, 0), 0);
    // Asking a stream for its size loses the position: the seek to 20 is undone, and the next read
    // starts at byte 0.
    EXPECT_EQ(File::size(stream), 50);
    EXPECT_EQ(File::read(out, 1, 1, stream), 1);
    EXPECT_EQ(out[0], fifty[0]) << "size leaves the position at the start";
    EXPECT_EQ(File::write(out, 0, 1, stream), 0) << "element size 0";
    File::close(stream);
    EXPECT_EQ(File::open((dir / "missing").c_str(), "rb", 0), nullptr);
}

TEST(FileDisk, BufferedWritesKeepTheirOrder)
{
    // The totals meet 4096 exactly (4000 + 96), pass it by one (4000 + 97) or go far beyond it. A
    // large second write must not reach the disk ahead of a small first one that is still waiting.
    const struct {
        size_t first, second;
    } cases[] = {{100, 10000}, {0, 4096}, {4000, 96}, {4000, 97}, {1, 8192}, {5000, 1}};
    TempDir dir;
    FileLayer layer;
    for (const auto& c : cases) {
        // Different seeds, so swapped or repeated pieces would show in the comparison.
        const Bytes a = noiseBytes(c.first, 5), b = noiseBytes(c.second, 6);
        File* file = File::open((dir / "out").c_str(), "wb", 1);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(File::write(a.data(), 1, a.size(), file), static_cast<int>(a.size()));
        EXPECT_EQ(File::write(b.data(), 1, b.size(), file), static_cast<int>(b.size()));
        // The file is compared only after close, since buffered bytes may not have reached the
        // disk before that.
        EXPECT_EQ(File::close(file), 0);
        Bytes expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(diskBytes(dir / "out"), expected) << c.first << " then " << c.second;
    }
}

TEST(FileDisk, ShortWriteOnCloseIsReported)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileLayer layer;
    File* file = File::open("/dev/full", "wb", 1);
    ASSERT_NE(file, nullptr);
    // Every write to /dev/full fails for lack of space, but these 7 bytes only go into the buffer
    // and count as written. The error first shows in the result of close, so callers have to check
    // it.
    EXPECT_EQ(File::write("pending", 1, 7, file), 7);
    EXPECT_EQ(File::close(file), -1);
}

// A folder opens on Linux and reports a huge size: it must not be taken
// for a file, whole or streamed.
TEST(FileDisk, FolderIsNoFile)
{
    TempDir dir;
    FileLayer layer;
    for (int whole = 0; whole <= 1; ++whole)
        EXPECT_EQ(File::open(dir.path().c_str(), "rb", whole), nullptr) << "whole " << whole;
}

TEST(FileDisk, ArchiveOnlyModeOpensNothingOnDisk)
{
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "disk.txt", textBytes("disk")));
    ASSERT_TRUE(writeBytes(dir / "a.qzz", buildArchive({{"in.txt", textBytes("archived"), false}})));
    // The argument 1 shuts out plain files on disk, but an archive can still be mounted from
    // there.
    FileLayer layer(1);
    EXPECT_EQ(File::open((dir / "disk.txt").c_str(), "rb", 0), nullptr);
    ASSERT_EQ(File::loadArchive((dir / "a.qzz").c_str(), 0), 1);
    EXPECT_EQ(readAndClose(File::open("in.txt", "rb", 0)), textBytes("archived"));
}

TEST(FileDisk, ReadCallbackHearsOnlyItsOwnThread)
{
    TempDir dir;
    FileLayer layer;
    ASSERT_TRUE(writeBytes(dir / "f", noiseBytes(300, 7)));
    uint32_t total = 0;
    File::setReadCallback([](uint32_t bytes, void* user) { *static_cast<uint32_t*>(user) += bytes; }, &total);
    readAndClose(File::open((dir / "f").c_str(), "rb", 0));
    EXPECT_EQ(total, 300u);
    std::thread other([&] { readAndClose(File::open((dir / "f").c_str(), "rb", 1)); });
    // The join comes before total is read, so the two threads cannot race on it. The other thread
    // read the same 300 bytes, and a shared callback would have made it 600.
    other.join();
    EXPECT_EQ(total, 300u);
    // total lives on this stack frame, so the callback that points to it is removed before the
    // test ends.
    File::setReadCallback(nullptr, nullptr);
    readAndClose(File::open((dir / "f").c_str(), "rb", 1));
    EXPECT_EQ(total, 300u);
}
