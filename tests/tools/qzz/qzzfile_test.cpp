/*
 * Builds small archives in memory, writes them to a temporary folder and checks what comes back,
 * either through the File layer that mounts them or through qzzFile directly. Reads are compared
 * byte for byte with the items the archive was built from, so those items serve as both input and
 * expected result. The ArchiveTest cases share one sample archive and run once per value of
 * loadArchive's second argument. The damage tests start from a well-formed archive and patch bytes
 * at offsets found by recordOffset, then check that mounting or opening fails with a message
 * naming the culprit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/qzzfile.h"
#include "tests/engine/platform/archivefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Returns the same list on each call, so the archive built in SetUp and the expected bytes in the
// tests can't drift apart. The tests lean on its shape: items 0 and 2 are picked by index as the
// plain and the packed sample, and each path starts with the five characters "data/", which one
// test cuts off.
const std::vector<ArchiveItem>& sampleItems()
{
    static const std::vector<ArchiveItem> items = {
        {"data/plain.bin", noiseBytes(70000, 1), false},
        {"data/scripts/state/startup.sm", textBytes(std::string(5000, 'x') + "end"), true},
        {"data/noise.pak", noiseBytes(3000, 2), true},
        {"data/empty_plain", {}, false},
        {"data/empty_packed", {}, true},
    };
    return items;
}

// Offset of entry index's fixed record in an archive built by qzzWriter.
size_t recordOffset(const Bytes& archive, int index)
{
    // Records vary in length, so the offset is found by walking from the first one. Byte 16 of a
    // record is its path length with the closing NUL counted: "data/a.txt" has 11 there, and the
    // next record starts ENTRY_FIXED_SIZE + 11 further on. A test that damages an earlier length
    // byte can't use this afterwards.
    size_t at = qzzFile::HEADER_SIZE;
    for (int i = 0; i < index; ++i)
        at += qzzFile::ENTRY_FIXED_SIZE + archive[at + 16];
    return at;
}

uint32_t getU32(const Bytes& b, size_t at)
{
    // Little-endian. The top byte is made unsigned before the shift, because 0x80 or more shifted
    // by 24 would not fit a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, so 0x1E000000 is stored as 00 00 00 1E. The bytes
// must already exist; the buffer doesn't grow.
void putU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Recomputes the header checksum after a test changed a size.
void fixChecksum(Bytes& b)
{
    // The sum runs over the unpacked sizes, at offset 8 of each record, and wraps at 32 bits.
    // Packed sizes, offsets and paths are not part of it, so tests that patch only those leave the
    // checksum valid.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < getU32(b, 8); ++i)
        sum += getU32(b, recordOffset(b, static_cast<int>(i)) + 8);
    putU32(b, 12, qzzFile::checksumOf(sum));
}

// Mounts the sample archive before each test. The parameter goes straight to loadArchive: 0 reads
// on demand, 1 keeps the archive resident. An ASSERT that fails in SetUp keeps the test body from
// running against an archive that isn't there.
class ArchiveTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(m_dir / "a.qzz", buildArchive(sampleItems())));
        ASSERT_EQ(File::loadArchive((m_dir / "a.qzz").c_str(), GetParam()), 1);
    }

    // Declared before m_layer and therefore destroyed after it, so the folder object outlives the
    // file layer that has an archive from it mounted.
    TempDir m_dir;
    FileLayer m_layer;
};

}  // namespace

TEST_P(ArchiveTest, ServesEveryEntryByAnySpellingAndMode)
{
    for (const ArchiveItem& item : sampleItems()) {
        // The second spelling has capitals and backslashes: "data/plain.bin" becomes
        // "DATA\PLAIN.BIN".
        std::string upper = item.path;
        for (char& c : upper)
            c = c == '/' ? '\\' : static_cast<char>(toupper(c));
        // substr(5) drops "data/", so the third spelling puts a "." folder in the middle, as in
        // "data/./plain.bin".
        for (const std::string& spelling : {item.path, upper, "data/./" + item.path.substr(5)}) {
            for (int wholeFile : {0, 1}) {
                File* file = File::open(spelling.c_str(), "rb", wholeFile);
                ASSERT_NE(file, nullptr) << spelling;
                EXPECT_EQ(File::size(file), static_cast<long>(item.data.size())) << spelling;
                EXPECT_EQ(readAndClose(file), item.data) << spelling << " whole-file " << wholeFile;
            }
        }
    }
    EXPECT_EQ(File::open("data/missing", "rb", 0), nullptr);
}

TEST_P(ArchiveTest, WholeFileBufferEndsWithNul)
{
    File* file = File::open("data/scripts/state/startup.sm", "rb", 1);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->m_buffer, nullptr);
    // The packed text is 5000 times 'x' followed by "end". The string comparison runs on to a NUL,
    // so it holds only if the byte at index 5003 is zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(file->m_buffer) + 5000, "end");
    File::close(file);
}

TEST_P(ArchiveTest, ReadsOnlyWholeElementsAndSeeksStayInsideTheEntry)
{
    for (const char* path : {"data/plain.bin", "data/noise.pak"}) {
        // The sixth character tells the two paths apart: 'p' of plain.bin selects item 0, 'n' of
        // noise.pak item 2. The same steps thus run on a plain and on a packed entry.
        const Bytes& data = path[5] == 'p' ? sampleItems()[0].data : sampleItems()[2].data;
        File* file = File::open(path, "rb", 0);
        ASSERT_NE(file, nullptr);
        // The last argument is the origin: 0 counts from the start, 1 from the current position, 2
        // from the end.
        ASSERT_EQ(File::seek(file, -10, 2), 0) << path;
        unsigned char out[12] = {};
        // Ten bytes remain and three elements of 4 are asked for, so two whole ones (8 bytes) are
        // delivered. The position must then stand right after those 8, which the next read proves
        // by taking the last 2 bytes as one element.
        EXPECT_EQ(File::read(out, 4, 3, file), 2) << path;
        EXPECT_EQ(memcmp(out, data.data() + data.size() - 10, 8), 0) << path;
        EXPECT_EQ(File::read(out, 2, 1, file), 1) << "the 2 bytes left, " << path;

        EXPECT_EQ(File::seek(file, 1000000, 0), 0) << "past the end clamps, " << path;
        EXPECT_EQ(File::read(out, 1, 1, file), 0) << path;
        // A seek before the start reports failure and still moves the position to the start,
        // unlike one past the end, which clamps and reports success.
        EXPECT_NE(File::seek(file, -5, 0), 0) << "before the start, " << path;
        EXPECT_EQ(File::read(out, 1, 4, file), 4) << path;
        EXPECT_EQ(memcmp(out, data.data(), 4), 0) << "clamped to the start, " << path;
        EXPECT_NE(File::seek(file, 0, 7), 0) << "unknown origin, " << path;
        EXPECT_EQ(File::seek(file, LONG_MAX, 0), 0) << "overflowing offset clamps, " << path;
        EXPECT_EQ(File::read(out, 1, 1, file), 0) << path;
        // Only the result is checked here. The next seek is absolute, so it doesn't depend on
        // where this one left the position.
        EXPECT_NE(File::seek(file, LONG_MIN, 1), 0) << path;
        EXPECT_EQ(File::seek(file, 4, 0), 0) << path;
        // 4 from the start plus 2 from there gives position 6, hence the comparison with data[6]
        // below.
        EXPECT_EQ(File::seek(file, 2, 1), 0) << path;
        EXPECT_EQ(File::read(out, 1, 1, file), 1) << path;
        EXPECT_EQ(out[0], data[6]) << path;
        EXPECT_EQ(File::read(out, 0, 1, file), 0) << "element size 0, " << path;
        File::close(file);
    }
}

TEST_P(ArchiveTest, ThreadsReadTheirOwnBytesAtOnce)
{
    const std::vector<ArchiveItem>& items = sampleItems();
    // One counter per thread, so no lock is needed; they are compared on the main thread after the
    // joins.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads attach before their first read and even ones don't, so reading has to
            // work both ways. All of them detach at the end.
            if (t % 2)
                File::attachThread();
            for (int round = 0; round < 20; ++round) {
                // Each thread starts at a different place and moves on by one per round: thread 3
                // in round 4 reads item 7 % 5 = 2. With eight threads and five items, some threads
                // want the same entry in the same round.
                const ArchiveItem& item = items[(t + round) % items.size()];
                File* file = File::open(item.path.c_str(), "rb", 0);
                if (!file || readAndClose(file) != item.data)
                    ++failures[t];
            }
            File::detachThread();
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST_P(ArchiveTest, WritingToAnArchivedPathLeavesNothingOnDisk)
{
    // The existence check at the end looks under m_dir, so a stray write to the relative path has
    // to land there to be noticed.
    InFolder inside(m_dir.path());
    // Opening for writing succeeds in both modes, and the difference shows in the writes. With 1
    // the three bytes are accepted and the 9000 that follow report 0; with 0 even three bytes
    // report 0.
    File* file = File::open("data/plain.bin", "wb", 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(File::write("abc", 1, 3, file), 3);
    EXPECT_EQ(File::write(noiseBytes(9000, 3).data(), 1, 9000, file), 0) << "cannot reach the disk";
    File::close(file);
    file = File::open("data/plain.bin", "wb", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(File::write("abc", 1, 3, file), 0);
    File::close(file);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "data/plain.bin"));
}

// The build rewrites the archive while a game may be running from it: the
// game's open archive must keep serving its own whole entries.
TEST_P(ArchiveTest, RewritingTheArchiveLeavesTheMountedOneWhole)
{
    qzzWriter rebuilt;
    for (const ArchiveItem& item : sampleItems()) {
        // Contents differ and each entry is 100 bytes longer, the empty ones included, so bytes
        // taken from the new file can't pass for the old entries.
        const Bytes other = noiseBytes(item.data.size() + 100, 7);
        ASSERT_EQ(rebuilt.add(item.path, other.data(), other.size(), item.pack), 1);
    }
    ASSERT_EQ(rebuilt.save(m_dir / "a.qzz"), 1) << rebuilt.error();

    // The mounting thread, and a thread whose first read comes after the rewrite.
    auto readsTheMountedEntries = [] {
        int whole = 0;
        for (const ArchiveItem& item : sampleItems()) {
            File* file = File::open(item.path.c_str(), "rb", 0);
            // Adds 1 for an entry that opens and matches. A null file counts as a miss and is not
            // passed on to readAndClose.
            whole += file && readAndClose(file) == item.data;
        }
        return whole;
    };
    const int expected = static_cast<int>(sampleItems().size());
    EXPECT_EQ(readsTheMountedEntries(), expected);
    int later = 0;
    // The thread is joined within the same statement, so `later` is written before it is compared.
    std::thread([&] {
        later = readsTheMountedEntries();
        File::detachThread();
    }).join();
    EXPECT_EQ(later, expected);
    std::ifstream in(m_dir / "a.qzz", std::ios::binary);
    // The path itself must now hold the new archive, byte for byte what build() returns, even
    // though the mounted one still serves the old entries.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), rebuilt.build());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(OnDemandAndResident, ArchiveTest, ::testing::Values(0, 1));

// Packed entries read in archive order come from one read of the archive
// that later entries reuse; out of order, the reader must still fetch each
// entry's own bytes, also for an entry larger than one read ahead and while
// another thread reads the same archive.
TEST(Archive, PackedEntriesReadInAnyOrderGiveTheirOwnBytes)
{
    std::vector<ArchiveItem> items;
    for (int i = 0; i < 300; ++i) {
        // Noise keeps the packed entries about as large as their contents,
        // so the 300 span several reads ahead and some cross their ends.
        const size_t size = i == 150 ? 200000 : 300 + static_cast<size_t>(i * 37 % 900);
        // Entries whose number leaves 3 when divided by 7, such as 3 and 10, are stored plain, so
        // runs of packed entries are broken up by plain ones. Apart from entry 150 the sizes run
        // from 300 to 1199.
        items.push_back({"data/e" + std::to_string(i), noiseBytes(size, static_cast<unsigned>(i)), i % 7 != 3});
    }
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "many.qzz", buildArchive(items)));
    FileLayer layer;
    ASSERT_EQ(File::loadArchive((dir / "many.qzz").c_str(), 0), 1);

    const int n = static_cast<int>(items.size());
    // Each function maps a step to an entry index and must reach all n entries once. The stride of
    // 7 does so because 7 and 300 share no factor; a count divisible by 7 would skip entries.
    // "back and forth" takes the last and first in turn: 299, 0, 298, 1 and so on.
    const struct {
        const char* name;
        int (*at)(int step, int n);
    } orders[] = {
        {"archive order", [](int step, int) { return step; }},
        {"reversed", [](int step, int n) { return n - 1 - step; }},
        {"strided", [](int step, int n) { return step * 7 % n; }},
        {"back and forth", [](int step, int n) { return step % 2 ? step / 2 : n - 1 - step / 2; }},
    };
    for (const auto& order : orders) {
        for (int step = 0; step < n; ++step) {
            const ArchiveItem& item = items[order.at(step, n)];
            // Odd steps open in whole-file mode and even steps don't, so both kinds of reading are
            // mixed in one pass.
            EXPECT_EQ(readAndClose(File::open(item.path.c_str(), "rb", step % 2)), item.data)
                << order.name << ", " << item.path;
        }
    }

    std::vector<int> failures(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int step = 0; step < n; ++step) {
                    // Thread 0 goes through the strided order and thread 1 through archive order,
                    // so their positions in the archive keep diverging.
                    const ArchiveItem& item = items[orders[t ? 0 : 2].at(step, n)];
                    if (readAndClose(File::open(item.path.c_str(), "rb", 0)) != item.data)
                        ++failures[t];
                }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(2, 0));
}

// The two archives differ in the case of the path, in packing and in the mount mode, and still the
// later mount must answer.
TEST(Archive, NewestMountWins)
{
    TempDir dir;
    FileLayer layer;
    ASSERT_TRUE(writeBytes(dir / "old.qzz", buildArchive({{"x.txt", textBytes("old"), false}})));
    ASSERT_TRUE(writeBytes(dir / "new.qzz", buildArchive({{"X.TXT", textBytes("new"), true}})));
    ASSERT_EQ(File::loadArchive((dir / "old.qzz").c_str(), 0), 1);
    ASSERT_EQ(File::loadArchive((dir / "new.qzz").c_str(), 1), 1);
    EXPECT_EQ(readAndClose(File::open("x.txt", "rb", 1)), textBytes("new"));
}

TEST(Archive, FirstStoredOfTwoEqualPathsWins)
{
    TempDir dir;
    // The writer refuses a path twice, so the second name is patched into the bytes.
    Bytes bytes = buildArchive({{"a/b.txt", textBytes("first"), false}, {"a/x.txt", textBytes("2nd"), false}});
    // The replacement has the same seven characters' length, so the length byte and all offsets
    // stay right, and the checksum covers sizes only. The two paths then differ in nothing but
    // case, which lookup ignores.
    const std::string second = "a/x.txt";
    auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("A/B.txt", second.size(), at);
    ASSERT_TRUE(writeBytes(dir / "a.qzz", bytes));
    qzzFile archive(0);
    ASSERT_EQ(archive.open((dir / "a.qzz").c_str()), 1);
    EXPECT_EQ(archive.findEntry("a\\B.TXT"), 0);
    EXPECT_EQ(archive.findEntry("a/c.txt"), -1);
}

TEST(Archive, ChecksumIsTakenModulo2To32)
{
    // Nine packed entries claiming 0x1E000000 bytes each: the sum overflows 32 bits.
    const uint32_t claimed = 0x1E000000;
    Bytes b(qzzFile::HEADER_SIZE, 0);
    memcpy(b.data(), "QZZ0", 4);
    putU32(b, 8, 9);
    // 9 * 0x1E000000 is 0x10E000000; the unsigned product keeps 0x0E000000, and the reader has to
    // arrive at the same wrapped sum.
    putU32(b, 12, qzzFile::checksumOf(claimed * 9u));
    // The 2 is a one-letter path and its NUL, matching record[16] below.
    const size_t recordSize = qzzFile::ENTRY_FIXED_SIZE + 2;
    const size_t dataStart = b.size() + 9 * recordSize;
    for (uint32_t i = 0; i < 9; ++i) {
        Bytes record(recordSize, 0);
        putU32(record, 0, qzzFile::FLAG_PACKED | qzzFile::FLAG_LZMA);
        // All nine records point at the same packed header, the last bytes of the file. It is
        // enough because the archive is only mounted and no entry is unpacked.
        putU32(record, 4, static_cast<uint32_t>(dataStart));
        putU32(record, 8, claimed);
        putU32(record, 12, qzzFile::PACKED_HEADER_SIZE);
        record[16] = 2;
        record[17] = static_cast<unsigned char>('a' + i);
        b.insert(b.end(), record.begin(), record.end());
    }
    Bytes packedHeader(qzzFile::PACKED_HEADER_SIZE, 0);
    // First comes the LZMA properties byte, (pb * 5 + lp) * 9 + lc: 0x5D is 93, so lc 3, lp 0, pb
    // 2. The unpacked size starts at byte 5 and has to agree with the size in the record, or the
    // mount is refused.
    packedHeader[0] = 0x5D;
    putU32(packedHeader, 5, claimed);
    b.insert(b.end(), packedHeader.begin(), packedHeader.end());
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "big.qzz", b));
    qzzFile archive(0);
    EXPECT_EQ(archive.open((dir / "big.qzz").c_str()), 1) << archive.error();
    EXPECT_EQ(archive.entryCount(), 9u);
}

namespace {

// One way to break the bytes of damagedBase, with what the refusal must say about it. Apart from
// the field under test the archive should stay valid, or another check refuses it first and
// `reason` doesn't match.
struct Damage {
    const char* name;
    void (*apply)(Bytes& archive);
    const char* reason;  // part of the refusal message
    const char* entry;  // how the messages name the damaged entry; null when no entry is to blame
    const char* stderrLine = nullptr;  // the start of the reader's own standard-error line, if any
};

// Entry 0 is plain, entry 1 packed (see damagedBase).
const Damage kDamages[] = {
    {"truncated header", [](Bytes& b) { b.resize(10); }, "truncated header", nullptr},
    {"wrong magic", [](Bytes& b) { b[3] = '1'; }, "bad magic", nullptr},
    {"bad checksum", [](Bytes& b) { b[12] ^= 1; }, "checksum", nullptr},
    {"count beyond the file", [](Bytes& b) { putU32(b, 8, 0xFFFFFFFFu); }, "cut short", "entry ", "Failed to read "},
    {"entry record cut short", [](Bytes& b) { b.resize(recordOffset(b, 1) + 10); }, "cut short", "entry 1",
        "Failed to read entry: 1 in "},
    {"path cut short", [](Bytes& b) { b.resize(recordOffset(b, 1) + qzzFile::ENTRY_FIXED_SIZE + 3); }, "cut short",
        "entry 1", "Failed to read path: 1 in "},
    {"offset past the end", [](Bytes& b) { putU32(b, recordOffset(b, 0) + 4, static_cast<uint32_t>(b.size())); },
        "past the end", "data/a.txt"},
    {"size past the end",
        [](Bytes& b) {
            putU32(b, recordOffset(b, 0) + 8, static_cast<uint32_t>(b.size()));
            // Entry 0's size is part of the checksum. Without this the archive would be refused
            // for its checksum and the range check would not be reached.
            fixChecksum(b);
        },
        "past the end", "data/a.txt"},
    {"packed size past the end", [](Bytes& b) { putU32(b, recordOffset(b, 1) + 12, 0x7FFFFFF0u); }, "past the end",
        "data/b.txt"},
    {"path without NUL",
        [](Bytes& b) {
            // The length counts the NUL, so the closing byte sits at length - 1: index 10 for
            // "data/a.txt".
            const size_t at = recordOffset(b, 0);
            b[at + qzzFile::ENTRY_FIXED_SIZE + b[at + 16] - 1] = 'x';
        },
        "NUL", "data/a.txt"},
    {"path length 0", [](Bytes& b) { b[recordOffset(b, 0) + 16] = 0; }, "path", "entry 0",
        "Failed to read path: 0 in "},
    {"packed size under 13", [](Bytes& b) { putU32(b, recordOffset(b, 1) + 12, 12); }, "under its header",
        "data/b.txt"},
    {"packed without LZMA", [](Bytes& b) { putU32(b, recordOffset(b, 1), qzzFile::FLAG_PACKED); }, "unknown method",
        "data/b.txt"},
    {"invalid LZMA properties", [](Bytes& b) { b[getU32(b, recordOffset(b, 1) + 4)] = 225; }, "invalid LZMA properties",
        "data/b.txt"},
    {"packed size field disagrees", [](Bytes& b) { b[getU32(b, recordOffset(b, 1) + 4) + 5] ^= 1; }, "disagrees",
        "data/b.txt"},
    {"packed size field above 32 bits", [](Bytes& b) { b[getU32(b, recordOffset(b, 1) + 4) + 12] = 1; }, "disagrees",
        "data/b.txt"},
    {"empty archive with checksum 1",
        [](Bytes& b) {
            // Dropping the records as well as the count leaves the checksum as the only thing
            // wrong.
            b.resize(qzzFile::HEADER_SIZE);
            putU32(b, 8, 0);
            putU32(b, 12, 1);
        },
        "checksum", nullptr},
};

// The rows of kDamages refer to these entries by index, by path and by being plain or packed, so a
// change here has to be carried over there.
Bytes damagedBase()
{
    return buildArchive(
        {{"data/a.txt", textBytes("plain text"), false}, {"data/b.txt", textBytes(std::string(400, 'b')), true}});
}

}  // namespace

TEST(Archive, DamagedArchivesAreRefusedAtMount)
{
    TempDir dir;
    for (const Damage& d : kDamages) {
        Bytes b = damagedBase();
        d.apply(b);
        ASSERT_TRUE(writeBytes(dir / "bad.qzz", b));
        // The same refusal is expected in both modes, so the checks can't depend on whether the
        // archive is kept resident.
        for (int resident : {0, 1}) {
            qzzFile archive(resident);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(archive.open((dir / "bad.qzz").c_str()), 0) << d.name;
            // Ends the capture begun above. gtest allows one stderr capture at a time, so each
            // pass has to close its own.
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(std::string(archive.error()).find(d.reason), std::string::npos)
                << d.name << ": " << archive.error();
            const size_t line = err.find("Failed to read ");
            if (d.stderrLine) {
                // When the line is missing, substr starts at 0 and the comparison fails with a
                // message; starting at npos would throw instead.
                EXPECT_EQ(err.substr(line == std::string::npos ? 0 : line, strlen(d.stderrLine)), d.stderrLine)
                    << d.name << ": " << err;
                EXPECT_NE(err.find("bad.qzz", line), std::string::npos) << d.name << " names the archive: " << err;
            } else {
                EXPECT_EQ(line, std::string::npos) << d.name << ": " << err;
            }
        }
        FileLayer layer;
        LogCapture log;
        EXPECT_EQ(File::loadArchive((dir / "bad.qzz").c_str(), 0), 0) << d.name;
        const size_t line = log.plain.find("qzzFile::open(");
        ASSERT_NE(line, std::string::npos) << d.name << " is logged";
        // Cuts out the one log line, so the archive and entry names must appear in the refusal
        // itself and not somewhere else in the log.
        const std::string message = log.plain.substr(line, log.plain.find('\n', line) - line);
        EXPECT_NE(message.find("bad.qzz"), std::string::npos) << d.name << " names the archive: " << message;
        if (d.entry) {
            EXPECT_NE(message.find(d.entry), std::string::npos) << d.name << " names " << d.entry << ": " << message;
        }
    }
}

// The counterpart of the last kDamages row: having no entries is valid in itself.
TEST(Archive, EmptyArchiveWithChecksum0Mounts)
{
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir / "empty.qzz", buildArchive({})));
    FileLayer layer;
    EXPECT_EQ(File::loadArchive((dir / "empty.qzz").c_str(), 0), 1);
}

// Both cases leave the LZMA header and the unpacked sizes alone, so the mount accepts the archive
// and the damage shows only when the entry is opened. Halving the packed size also keeps the entry
// inside the file.
TEST(Archive, DamagedLzmaStreamDoesNotOpen)
{
    const struct {
        const char* name;
        void (*apply)(Bytes& b, size_t data, uint32_t packed);
    } cases[] = {
        {"stream cut short", [](Bytes& b, size_t, uint32_t packed) { putU32(b, recordOffset(b, 1) + 12, packed / 2); }},
        {"stream garbled",
            [](Bytes& b, size_t data, uint32_t packed) {
                for (size_t i = data + qzzFile::PACKED_HEADER_SIZE; i < data + packed; ++i)
                    b[i] = 0xFF;
            }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Bytes b =
            buildArchive({{"data/a.txt", textBytes("plain text"), false}, {"data/b.bin", noiseBytes(5000, 9), true}});
        const size_t record = recordOffset(b, 1);
        // The data offset and packed size are read before the damage is applied, since the first
        // case overwrites the packed size.
        c.apply(b, getU32(b, record + 4), getU32(b, record + 12));
        ASSERT_TRUE(writeBytes(dir / "bad.qzz", b));
        for (int resident : {0, 1}) {
            FileLayer layer(1);
            ASSERT_EQ(File::loadArchive((dir / "bad.qzz").c_str(), resident), 1) << c.name;
            // Starts after the mount, so the names looked for below must come from the failed
            // open.
            LogCapture log;
            EXPECT_EQ(File::open("data/b.bin", "rb", 1), nullptr) << c.name << " resident " << resident;
            EXPECT_NE(log.plain.find("bad.qzz"), std::string::npos) << c.name << " names the archive: " << log.plain;
            EXPECT_NE(log.plain.find("data/b.bin"), std::string::npos) << c.name << " names the entry: " << log.plain;
            // One bad entry must not take the archive down with it: its plain neighbour still
            // reads.
            EXPECT_EQ(readAndClose(File::open("data/a.txt", "rb", 0)), textBytes("plain text")) << c.name;
        }
    }
}
