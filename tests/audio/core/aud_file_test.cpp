/*
 * Checks the buffering layer common to all file kinds, using a test source that hands out a known
 * byte pattern and logs the block transfers made from it. The first group covers synchronous
 * behaviour: which transfers a read causes, seeking, end of file, start offsets, byte order, key
 * descrambling and errors that persist. The second group turns on read-ahead after opening, so
 * that a file thread fills blocks while the test reads. That thread is shared between ordinary
 * files and outlives them, so tests that depend on a known thread state call File::shutDown
 * themselves.
 */
#include "audio/core/aud_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aud_test_source.h"
#include "audio/core/aud_global.h"

namespace {

// Pairs of source offset and byte count, in the order in which the transfers were made.
typedef std::vector<std::pair<unsigned int, unsigned int>> Log;

// Chosen around the 2048-byte block edges: the last byte of a block, the first byte of the next, a
// point inside one, and 4999, the last byte of a 5000-byte source.
const unsigned int kStarts[] = {0, 1, 2047, 2048, 3001, 4096, 4999};
// Small odd sizes drift across the block edges, 2048 matches a block exactly, and 2049 and 4097
// exceed one and two blocks by a single byte.
const std::vector<unsigned int> kPieceSets[] = {{1, 3, 7, 13}, {100, 333, 777}, {2049, 5}, {4097}, {2048}};

TEST(AudFileBuffering, SmallThenLargeReadTransfersWholeBlocks)
{
    TestSource file(makePattern(5000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    unsigned char buf[3000];
    ASSERT_EQ(AUD_OK, file.read(buf, 1, 100, nullptr));
    EXPECT_EQ((Log {{0, 2048}}), file.transfers());
    // Takes the 1948 bytes left in the first block and 952 from the second. The second transfer is
    // still a whole 2048-byte block, not just the bytes asked for.
    ASSERT_EQ(AUD_OK, file.read(buf + 100, 1, 2900, nullptr));
    EXPECT_EQ((Log {{0, 2048}, {2048, 2048}}), file.transfers());
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(file.data[i], buf[i]) << i;
    file.close();
}

TEST(AudFileBuffering, LargeAlignedReadGoesStraightToTheCaller)
{
    TestSource file(makePattern(5000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    std::vector<unsigned char> buf(4500);
    unsigned int items = 0;
    // 4500 bytes are two whole blocks (4096) plus 404. The blocks are read in one transfer into
    // the caller's memory, and the remainder comes out of one buffered block.
    ASSERT_EQ(AUD_OK, file.read(buf.data(), 1, 4500, &items));
    EXPECT_EQ(4500u, items);
    EXPECT_EQ((Log {{0, 4096}, {4096, 2048}}), file.transfers()) << "whole blocks direct, the rest buffered";
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), file.data.begin()));
    file.close();
}

TEST(AudFileBuffering, OddPiecesFromManyPositionsEqualTheSource)
{
    for (unsigned int block : {2048u, 512u})
        for (const std::vector<unsigned int>& pieces : kPieceSets)
            for (unsigned int start : kStarts) {
                SCOPED_TRACE("block " + std::to_string(block) + " start " + std::to_string(start) + " first piece " +
                    std::to_string(pieces[0]));
                // A new file for each of the 70 combinations, so that no buffered block or
                // position carries over from the previous one.
                TestSource file(makePattern(5000));
                ASSERT_EQ(AUD_OK, file.openDefault(block));
                readInPieces(file, file.data, start, pieces);
                file.close();
            }
}

TEST(AudFileBuffering, UnbufferedFileReadsDirectly)
{
    TestSource file(makePattern(300));
    // A block size of 0 means no buffer at all, so even 5-byte pieces come directly from the
    // source.
    ASSERT_EQ(AUD_OK, file.openDefault(0));
    readInPieces(file, file.data, 17, {5, 50});
    EXPECT_EQ(0u, file.getBufferSize());
    file.close();
}

TEST(AudFileBuffering, EndOfFileResults)
{
    TestSource file(makePattern(1000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    unsigned char buf[16];
    // Starts at a value no read here can produce, so the check shows that the count is written
    // even when the read ends early.
    unsigned int items = 99;
    ASSERT_EQ(AUD_OK, file.seek(-4, 2));
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf, 1, 10, &items));
    EXPECT_EQ(4u, items);
    EXPECT_EQ(0, memcmp(buf, &file.data[996], 4));
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf, 1, 10, &items));
    EXPECT_EQ(0u, items);
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.read(buf, 4, 2, &items)) << "an item cut short is not counted";
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, file.read(nullptr, 1, 1, &items));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, file.read(buf, 1, 0x80000000u, &items));
    // Going back to the start matters: at the end of the file a size wrapped to 2 bytes would give
    // end of file, and from 0 it would succeed. Only a check made before the multiplication wraps
    // gives AUD_ERR_INVALID_PARAM.
    ASSERT_EQ(AUD_OK, file.seek(0, 0));
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, file.read(buf, 2, 0x80000001u, &items)) << "size x count wraps to 2 bytes";
    file.close();

    // A position beyond the visible end: the start offset moved the end back.
    TestSource shortView(makePattern(1000));
    ASSERT_EQ(AUD_OK, shortView.openDefault(2048, 500));
    shortView.setStartOffset(400);
    ASSERT_EQ(AUD_OK, shortView.seek(0, 2));
    // The position was set while the offset was in force, and removing the offset leaves it past
    // the end. Reading exactly at the end gives AUD_ERR_FILE_EOF, as above, but reading from
    // beyond it is AUD_ERR_FILE_BAD.
    shortView.setStartOffset(0);
    EXPECT_EQ(AUD_ERR_FILE_BAD, shortView.read(buf, 1, 1, &items));
    shortView.close();
}

TEST(AudFileBuffering, SeekModes)
{
    TestSource file(makePattern(1000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    // The rows run in order on one file, and relative seeks build on the row before: 990 + 5 =
    // 995, then 995 + 100 is cut to 1000. Moving a row changes what the later ones should expect.
    struct Case {
        int offset;
        int mode;
        AUD_RESULT result;
        // Position expected after the call, even when the seek is refused: the unknown mode 3 must
        // leave it at 100.
        unsigned int tell;
    } cases[] = {
        {-10, 2, AUD_OK, 990},
        {5, 1, AUD_OK, 995},
        {100, 1, AUD_OK, 1000},
        {-5, 0, AUD_OK, 0},
        {123, 0, AUD_OK, 123},
        {-23, 1, AUD_OK, 100},
        {7, 3, AUD_ERR_INVALID_PARAM, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, file.seek(c.offset, c.mode)) << c.offset << " mode " << c.mode;
        unsigned int pos = 0;
        file.tell(&pos);
        EXPECT_EQ(c.tell, pos) << c.offset << " mode " << c.mode;
    }
    file.close();
}

TEST(AudFileBuffering, StartOffsetShortensTheViewAndMovesTell)
{
    TestSource file(makePattern(1000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    // From here on positions count from source byte 100: the size shrinks to 1000 - 100 = 900, and
    // position 0 reads file.data[100].
    file.setStartOffset(100);
    unsigned int size = 0, offset = 0, pos = 0;
    file.getSize(&size);
    file.getStartOffset(&offset);
    EXPECT_EQ(900u, size);
    EXPECT_EQ(100u, offset);
    ASSERT_EQ(AUD_OK, file.seek(0, 0));
    file.tell(&pos);
    EXPECT_EQ(0u, pos);
    unsigned char buf[4];
    ASSERT_EQ(AUD_OK, file.read(buf, 1, 4, nullptr));
    EXPECT_EQ(0, memcmp(buf, &file.data[100], 4));
    file.tell(&pos);
    EXPECT_EQ(4u, pos);
    EXPECT_EQ(AUD_ERR_INVALID_PARAM, file.getStartOffset(nullptr));
    file.close();
}

TEST(AudFileBuffering, UnseekableSourceStaysInsideItsWindow)
{
    TestSource file(makePattern(6000));
    // Set before opening, because the file learns then whether its source can seek.
    file.seekable = false;
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    EXPECT_EQ(AUD_OK, file.seek(100, 0)) << "before any read: within the first block";
    EXPECT_EQ(AUD_ERR_FILE_COULDNOTSEEK, file.seek(2048, 0));
    ASSERT_EQ(AUD_OK, file.seek(0, 0));
    std::vector<unsigned char> buf(3000);
    // Reading 3000 bytes moves past the first block and leaves bytes 2048 to 4095 in the buffer.
    // Position 2048 can thus be reached again without the source, while 2047 cannot.
    ASSERT_EQ(AUD_OK, file.read(buf.data(), 1, 3000, nullptr));
    EXPECT_EQ(AUD_ERR_FILE_COULDNOTSEEK, file.seek(2047, 0)) << "further back than one block";
    unsigned int pos = 0;
    file.tell(&pos);
    EXPECT_EQ(3000u, pos) << "a refused seek leaves the position";
    ASSERT_EQ(AUD_OK, file.seek(2048, 0));
    unsigned char back[8];
    ASSERT_EQ(AUD_OK, file.read(back, 1, 8, nullptr));
    EXPECT_EQ(0, memcmp(back, &file.data[2048], 8));
    file.close();
}

TEST(AudFileBuffering, TypedReadersAndByteOrder)
{
    TestSource file({0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x80, 0x01, 0x02});
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    int s = 0;
    unsigned int u = 0;
    unsigned short w = 0;
    // The first two bytes are equal, so the result is -1 in either byte order and tests the sign
    // extension alone.
    EXPECT_EQ(AUD_OK, file.getSignedWordAsInt(&s));
    EXPECT_EQ(-1, s);
    file.setFlags(AUD::File::FLAG_BIGENDIAN);
    EXPECT_EQ(AUD_OK, file.getWord(&w));
    EXPECT_EQ(0x1234, w);
    file.seek(2, 0);
    EXPECT_EQ(AUD_OK, file.getDword(&u));
    EXPECT_EQ(0x12345678u, u);
    file.clearFlags(AUD::File::FLAG_BIGENDIAN);
    // The same four bytes 12 34 56 78 are read again, now lowest byte first, which gives
    // 0x78563412.
    file.seek(2, 0);
    EXPECT_EQ(AUD_OK, file.getDword(&u));
    EXPECT_EQ(0x78563412u, u);
    file.seek(0, 0);
    EXPECT_EQ(AUD_OK, file.getByteAsInt(&u));
    EXPECT_EQ(255u, u);
    // Byte 6 is 0x80, read as -128. The null read then skips byte 7, so only byte 8 is left for
    // getWord, which needs two.
    file.seek(6, 0);
    EXPECT_EQ(AUD_OK, file.getSignedByteAsInt(&s));
    EXPECT_EQ(-128, s);
    EXPECT_EQ(AUD_OK, file.getByte(nullptr)) << "a null output only skips";
    EXPECT_EQ(AUD_ERR_FILE_EOF, file.getWord(&w)) << "one byte left";
    file.close();
}

// Mirrors the bit order of a byte: bit i moves to bit 7 - i, so 0x12 becomes 0x48. Applying it
// twice gives the original back.
unsigned char reverse(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= static_cast<unsigned char>(0x80 >> i);
    return r;
}

TEST(AudFileBuffering, KeyDescramblesInBothOrders)
{
    const char key[] = "k3y";
    std::vector<unsigned char> plain = makePattern(600);
    for (bool alternate : {false, true}) {
        std::vector<unsigned char> stored(plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            unsigned char k = static_cast<unsigned char>(key[i % 3]);
            // The two orders give different bytes, so a reader using the wrong one fails. For a
            // plain 0x00 under 'k' (0x6B), the normal order stores reverse(0x6B) = 0xD6 and the
            // alternate order stores 0x6B.
            stored[i] = alternate ? static_cast<unsigned char>(reverse(plain[i]) ^ k) : reverse(plain[i] ^ k);
        }
        TestSource file(stored);
        file.init(nullptr, 0, 256);
        ASSERT_EQ(AUD_OK, file.open("scrambled", 0, 0, key));
        if (alternate)
            file.setFlags(AUD::File::FLAG_ALTKEY);
        readInPieces(file, plain, 0, {5, 17});
        // 301 % 3 is 1, so descrambling has to resume with the second key character. It must
        // follow the file position and not restart with each seek or block.
        readInPieces(file, plain, 301, {64});  // the key position follows the seek
        file.close();
    }
}

TEST(AudFileBuffering, FillErrorIsKeptUntilReopened)
{
    TestSource file(makePattern(5000));
    // Places the failure exactly on the second block, so the first block still fills normally.
    file.failAt = 2048;
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    unsigned char buf[16];
    // The 16 bytes from 2040 need 8 from the good first block and 8 from the failing second one.
    ASSERT_EQ(AUD_OK, file.seek(2040, 0));
    EXPECT_EQ(AUD_ERR_FILE_BAD, file.read(buf, 1, 16, nullptr));
    // The first block can be read from the source, so an error here can come only from the
    // remembered failure.
    file.seek(0, 0);
    EXPECT_EQ(AUD_ERR_FILE_BAD, file.read(buf, 1, 1, nullptr)) << "the failure sticks";
    file.close();
    file.failAt = 0xFFFFFFFF;
    ASSERT_EQ(AUD_OK, file.open("again", 0, 0, nullptr));
    EXPECT_EQ(AUD_OK, file.read(buf, 1, 16, nullptr));
    file.close();
}

TEST(AudFileReadAhead, BlockSizesGrowInWholeSourceBlocks)
{
    struct Case {
        unsigned int request;
        unsigned int sourceBlock;
        // The request is raised to at least 2048 and then cut to whole source blocks: 5000 over
        // 2048 gives 2 x 2048 = 4096, 100 over 512 gives 4 x 512 = 2048, and 3000 over 1000 stays
        // 3000.
        unsigned int block;
    } cases[] = {{1000, 2048, 2048}, {5000, 2048, 4096}, {100, 512, 2048}, {3000, 1000, 3000}};
    for (const Case& c : cases) {
        TestSource file(makePattern(20000));
        ASSERT_EQ(AUD_OK, file.openDefault(c.sourceBlock));
        ASSERT_EQ(AUD_OK, file.enableReadAhead(c.request, nullptr));
        EXPECT_EQ(c.block, file.getBlockSize()) << c.request;
        // Read-ahead keeps room for two blocks, so a 4096-byte block takes an 8192-byte buffer.
        EXPECT_EQ(2 * c.block, file.getBufferSize()) << c.request;
        file.close();
    }
    TestSource unbuffered(makePattern(100));
    ASSERT_EQ(AUD_OK, unbuffered.openDefault(0));
    EXPECT_EQ(AUD_OK, unbuffered.enableReadAhead(4096, nullptr));
    EXPECT_EQ(0u, unbuffered.getBufferSize()) << "unbuffered files get no read-ahead";
    unbuffered.close();
}

TEST(AudFileReadAhead, FileThreadFillsWhatTheReaderReads)
{
    for (unsigned int size : {5000u, 20000u})
        for (const std::vector<unsigned int>& pieces : kPieceSets)
            for (unsigned int start : kStarts) {
                SCOPED_TRACE("size " + std::to_string(size) + " start " + std::to_string(start) + " first piece " +
                    std::to_string(pieces[0]));
                TestSource file(makePattern(size));
                ASSERT_EQ(AUD_OK, file.openDefault(2048));
                // Leaves a partly used block in the buffer when read-ahead is switched on, so the
                // change must not lose it or the position.
                unsigned char header[44];
                ASSERT_EQ(AUD_OK, file.read(header, 1, sizeof(header), nullptr));  // what a codec's open reads
                ASSERT_EQ(AUD_OK, file.enableReadAhead(2048, nullptr));
                readInPieces(file, file.data, start, pieces);
                // Near the end the synchronous refill after the seek covers the rest.
                if (size - start > 3 * 2048) {
                    EXPECT_GT(file.backgroundReads.load(), 0) << "the file thread should have filled blocks";
                }
                file.close();
            }
    AUD::File::shutDown();
}

TEST(AudFileReadAhead, BorrowedOpeningBufferIsCopied)
{
    TestSource file(makePattern(9000));
    std::vector<unsigned char> borrowed(2048, 0);
    file.init(nullptr, 0, 2048);
    // Has to come after init, which sets the block size, and before open. The borrowed memory must
    // hold a whole block, here 2048 bytes.
    file.useBorrowedBuffer(borrowed.data());
    ASSERT_EQ(AUD_OK, file.open("borrowing", 0, 0, nullptr));
    unsigned char head[10];
    ASSERT_EQ(AUD_OK, file.read(head, 1, 10, nullptr));
    EXPECT_EQ(file.data[0], borrowed[0]) << "opening reads land in the borrowed buffer";
    ASSERT_EQ(AUD_OK, file.enableReadAhead(4096, borrowed.data()));
    std::fill(borrowed.begin(), borrowed.end(), 0xEE);  // the opener reuses its buffer
    // Continues at byte 10, where the opening read stopped. Data still taken from the borrowed
    // memory would show up as 0xEE.
    readInPieces(file, file.data, 10, {999});
    file.close();
    AUD::File::shutDown();
}

// Walks the circular list until it is back at the head, so an empty list gives 0. It takes no
// lock, so nothing else may be starting or stopping file threads meanwhile.
size_t fileThreadCount()
{
    size_t n = 0;
    const AUD::LinkedListNode& head = AUD::Global::get()->mFileThreadHead;
    for (const AUD::LinkedListNode* p = head.next; p != &head; p = p->next)
        ++n;
    return n;
}

TEST(AudFileReadAhead, NetworkNamesGetAPrivateThread)
{
    // The thread list is global, and a shared thread left by an earlier test would spoil the
    // counts below.
    AUD::File::shutDown();
    TestSource a(makePattern(9000)), b(makePattern(9000)), net(makePattern(9000));
    ASSERT_EQ(AUD_OK, a.openDefault(2048));
    ASSERT_EQ(AUD_OK, b.openDefault(2048));
    // The upper-case scheme checks that network names are recognised regardless of case.
    ASSERT_EQ(AUD_OK, net.openDefault(2048, 0, "HTTP://radio.example/stream"));
    ASSERT_EQ(AUD_OK, a.enableReadAhead(2048, nullptr));
    ASSERT_EQ(AUD_OK, b.enableReadAhead(2048, nullptr));
    EXPECT_EQ(1u, fileThreadCount()) << "ordinary files share one thread";
    ASSERT_EQ(AUD_OK, net.enableReadAhead(2048, nullptr));
    EXPECT_EQ(2u, fileThreadCount());
    readInPieces(net, net.data, 0, {1500});
    net.close();
    EXPECT_EQ(1u, fileThreadCount()) << "closing the stream stops its thread";
    // The shared thread must go on serving a after the private one has ended.
    readInPieces(a, a.data, 0, {1500});
    a.close();
    b.close();
    EXPECT_EQ(1u, fileThreadCount()) << "the shared thread lives until shut-down";
    AUD::File::shutDown();
    EXPECT_EQ(0u, fileThreadCount());
}

TEST(AudFileReadAhead, CloseWaitsForTheFillUnderWay)
{
    TestSource file(makePattern(50000));
    ASSERT_EQ(AUD_OK, file.openDefault(2048));
    ASSERT_EQ(AUD_OK, file.enableReadAhead(2048, nullptr));
    // Slowed only after setup, so the fills that follow last long enough to be caught in progress.
    file.delayMs = 60;
    std::vector<unsigned char> buf(2100);
    // 2100 bytes go 52 past the first block, which frees that block for the file thread to refill.
    ASSERT_EQ(AUD_OK, file.read(buf.data(), 1, 2100, nullptr));  // hands a block to the file thread
    for (int i = 0; i < 5000 && !file.inRead.load(); ++i)  // bounded, generous under load
        AUD_OS_Time_Sleep(1);
    ASSERT_TRUE(file.inRead.load()) << "the file thread should be inside a slow read";
    // Counted while a fill is under way; the pause after close gives any further fill time to
    // appear in the log.
    size_t before = file.transfers().size();
    EXPECT_EQ(AUD_OK, file.close());
    EXPECT_FALSE(file.inRead.load()) << "close returned while the source was still being read";
    AUD_OS_Time_Sleep(30);
    EXPECT_EQ(before, file.transfers().size()) << "nothing is read after close";
    AUD::File::shutDown();
}

}  // namespace
