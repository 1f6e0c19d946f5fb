// A damaged file is kept by a copy beside it, never moved away before its
// replacement exists, and a copy is always made: the names never run out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/filedamaged.h"
#include "tests/engine/platform/archivefixture.h"

namespace {

std::string bytesAt(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytesAt(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FileKeepDamaged, ACopyIsKeptUnderAFreeNameAndTheFileStays)
{
    const std::string damaged = "damaged bytes";
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> before;  // what lies beside the file
        const char* keptAs;  // the copy's suffix
        const char* notMade;  // a name no copy takes
    };
    const Case cases[] = {
        {"no copy yet", [](const std::string&) {}, ".damaged", ".damaged1"},
        {"every name to .damaged99 taken by other bytes",
            [](const std::string& file) {
                writeBytesAt(file + ".damaged", "older");
                for (int n = 1; n < 100; ++n)
                    writeBytesAt(file + ".damaged" + std::to_string(n), "older " + std::to_string(n));
            },
            ".damaged100", ".damaged101"},
        {"a copy of the same bytes kept by a start stopped before the replace",
            [&](const std::string& file) {
                writeBytesAt(file + ".damaged", "older");
                writeBytesAt(file + ".damaged1", damaged);
            },
            ".damaged1", ".damaged2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir / "1.gvf";
        writeBytesAt(file, damaged);
        c.before(file);
        const std::string older = bytesAt(file + ".damaged");

        std::string keptAs;
        EXPECT_EQ(1, fileKeepDamaged(file.c_str(), &keptAs));
        EXPECT_EQ(file + c.keptAs, keptAs);
        EXPECT_EQ(damaged, bytesAt(file)) << "the file stays until it is replaced";
        EXPECT_EQ(damaged, bytesAt(file + c.keptAs));
        EXPECT_TRUE(fileNothingAt((file + c.notMade).c_str()));
        if (std::string(c.keptAs) != ".damaged") {
            EXPECT_EQ(older, bytesAt(file + ".damaged")) << "an earlier copy is never written over";
        }
    }
}

TEST(FileKeepDamaged, NothingToKeepIsNoCopy)
{
    TempDir dir;
    std::string keptAs = "stale";
    EXPECT_EQ(0, fileKeepDamaged((dir / "missing.gvf").c_str(), &keptAs));
    EXPECT_EQ("", keptAs);
    EXPECT_TRUE(fileNothingAt((dir / "missing.gvf.damaged").c_str()));
}

// A copy's name that cannot even be looked at (here longer than a name may
// be) ends the search at once: no copy, and the file is left as it is.
TEST(FileKeepDamaged, ANameThatCannotBeLookedAtEndsTheSearch)
{
    TempDir dir;
    const std::string file = dir / (std::string(250, 'x') + ".gvf");
    writeBytesAt(file, "damaged bytes");
    std::string keptAs = "stale";
    EXPECT_EQ(FILE_UNKNOWN, fileLookAt((file + ".damaged").c_str()));
    EXPECT_EQ(0, fileKeepDamaged(file.c_str(), &keptAs));
    EXPECT_EQ("", keptAs);
    EXPECT_EQ("damaged bytes", bytesAt(file));
}

// What is not a regular file in a file's place: a pipe would block a reader
// until something wrote into it. Every road to a file's bytes refuses it at
// once, and it is linked aside, never read; a folder is neither read nor kept.
TEST(FileKeepDamaged, NotAFileIsRefusedAtOnceAndLinkedAside)
{
    TempDir dir;
    const std::string pipe = dir / "1.sav";
    const std::string nowhere = dir / "gone.gvf";
    const std::string folder = dir / "profiles.gvf";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    std::filesystem::create_symlink(dir / "nothing", nowhere);
    std::filesystem::create_directory(folder);
    const struct {
        std::string path;
        bool linked;
    } cases[] = {{pipe, true}, {nowhere, true}, {folder, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(c.path == nowhere ? 0 : -1, File::readWholeFile(c.path.c_str(), &bytes, 1024))
            << "there but not a file is damaged; a link to nothing opens nothing";
        // Written through, a link to nothing would make the file it names.
        for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
            if (c.path == nowhere && mode[0] != 'r')
                continue;
            EXPECT_EQ(nullptr, File::open(c.path.c_str(), mode, 0)) << mode;
            EXPECT_EQ(nullptr, File::open(c.path.c_str(), mode, 1)) << mode;
        }
        std::string keptAs;
        EXPECT_EQ(c.linked ? 1 : 0, fileKeepDamaged(c.path.c_str(), &keptAs));
        EXPECT_EQ(c.linked ? c.path + ".damaged" : "", keptAs);
        struct stat kept, original;
        if (c.linked) {
            ASSERT_EQ(0, ::lstat(keptAs.c_str(), &kept));
            ASSERT_EQ(0, ::lstat(c.path.c_str(), &original));
            EXPECT_EQ(original.st_ino, kept.st_ino) << "the same thing under a second name";
            EXPECT_EQ(1, fileKeepDamaged(c.path.c_str(), &keptAs));
            EXPECT_EQ(c.path + ".damaged", keptAs) << "kept once";
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << "nothing was written into the pipe's place";
}

// A character device is never read as a file (it could hold a reader or
// never end), but writing into one, as a tool writing to /dev/null does,
// goes through.
TEST(FileKeepDamaged, ADeviceIsNeverReadButCanBeWrittenInto)
{
    if (!std::filesystem::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/null";
    std::vector<uint8_t> bytes;
    EXPECT_EQ(-1, File::readWholeFile("/dev/null", &bytes, 1024));
    for (const char* mode : {"rb", "r+b", "w+b"}) {
        EXPECT_EQ(nullptr, File::open("/dev/null", mode, 0)) << mode;
        EXPECT_EQ(nullptr, File::open("/dev/null", mode, 1)) << mode;
    }
    for (const char* mode : {"wb", "ab"}) {
        File* file = File::open("/dev/null", mode, 1);
        ASSERT_NE(nullptr, file) << mode;
        EXPECT_EQ(4, File::write("data", 1, 4, file)) << mode;
        EXPECT_EQ(0, File::close(file)) << mode;
    }
}

}  // namespace
