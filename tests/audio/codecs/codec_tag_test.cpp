// The tag reader: ID3v1 and ID3v2 tags at both ends become tags, the
// leading ones are hidden from the codec that opens the file, and damaged
// tags stop the scan without moving the file's start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/codecs/aud_codectag.h"
#include "audio/codecs/aud_codecwav.h"
#include "codec_test_tools.h"

namespace {

using codectest::Bytes;

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Spreads the number over four bytes of 7 bits, top bits clear: 990 becomes 0, 0, 7, 94, since 7 *
// 128 + 94 = 990. Anything from bit 28 up is lost.
Bytes syncsafe(uint32_t n)
{
    return {static_cast<uint8_t>(n >> 21 & 0x7F), static_cast<uint8_t>(n >> 14 & 0x7F),
        static_cast<uint8_t>(n >> 7 & 0x7F), static_cast<uint8_t>(n & 0x7F)};
}

// Ten header bytes, then the data. The size counts the data alone and is plain big-endian, unlike
// the 7-bit form of the tag's own size. The id must have at least four characters, as four are
// copied unchecked.
Bytes frame(const char* id, const Bytes& data)
{
    Bytes f(id, id + 4);
    const uint32_t n = static_cast<uint32_t>(data.size());
    f.insert(f.end(),
        {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)});
    f.insert(f.end(), {0, 0});
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// An ID3v2.3 tag of `total` bytes (header included) holding the frames, padded with zeros.
Bytes id3v2(const Bytes& frames, uint32_t total, bool footer = false)
{
    Bytes t = {'I', 'D', '3', 3, 0, static_cast<uint8_t>(footer ? 0x10 : 0)};
    // The stored size leaves out the 10-byte header, and the footer too when there is one.
    const Bytes size = syncsafe(total - 10);
    t.insert(t.end(), size.begin(), size.end());
    t.insert(t.end(), frames.begin(), frames.end());
    // Pads with zeros, but would cut the frames off if total were too small for them.
    t.resize(total, 0);
    // The footer comes on top of total, so a tag of 60 with a footer takes 70 bytes. It repeats
    // the size, which lets a reader coming from the end find where the tag starts.
    if (footer) {
        Bytes f = {'3', 'D', 'I', 3, 0, 0x10};
        f.insert(f.end(), size.begin(), size.end());
        t.insert(t.end(), f.begin(), f.end());
    }
    return t;
}

// The fixed fields add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes. The album is left empty
// and the year is always 1999. Longer values are cut to their field's width.
Bytes id3v1(const std::string& title, const std::string& artist, const Bytes& comment, uint8_t genre)
{
    Bytes t = text("TAG");
    auto field = [&](const Bytes& v, size_t width) {
        Bytes f(width, 0);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!v.empty())
            std::memcpy(f.data(), v.data(), std::min(width, v.size()));
        t.insert(t.end(), f.begin(), f.end());
    };
    field(text(title), 30);
    field(text(artist), 30);
    field({}, 30);
    field(text("1999"), 4);
    field(comment, 30);
    t.push_back(genre);
    return t;
}

// The header takes 12 + 24 + 8 = 44 bytes, so the samples start at offset 44 and 100 of them make
// a file of 244 bytes.
Bytes pcmWav(size_t samples)
{
    Bytes data;
    for (size_t i = 0; i < samples; ++i)
        codectest::putLE16(data, static_cast<uint32_t>(i * 37));
    Bytes chunks;
    codectest::putChunk(chunks, "fmt ", codectest::fmtBody(1, 1, 8000, 2, 16));
    codectest::putChunk(chunks, "data", data);
    return codectest::riff("WAVE", chunks);
}

// Returns a pointer to the first match inside the caller's vector, so that vector must outlive it.
const codectest::Tag* find(const std::vector<codectest::Tag>& tags, const std::string& name)
{
    for (const auto& t : tags)
        if (t.name == name)
            return &t;
    return nullptr;
}

struct Declined {
    AUD_RESULT result;
    std::vector<codectest::Tag> tags;
    unsigned int startOffset;
};

// Runs the tag reader alone. Its open answers with a format error even after it has read tags, so
// that the next codec gets its turn; the result by itself therefore says nothing about the tags.
// Tags and start offset are copied out before the release, which takes the codec and its attached
// file.
Declined probeTags(const Bytes& file, unsigned int mode = 0)
{
    AUD::File* f = codectest::memoryFile(file);
    AUD::Codec* codec = codectest::makeInstance(AUD::CodecTag::getDescriptionEx());
    codec->mFile = f;
    Declined d;
    d.result = codec->mDescription.open(&codec->mState, mode, nullptr);
    d.tags = codectest::tagsOf(codec);
    f->getStartOffset(&d.startOffset);
    codec->release();
    return d;
}

TEST(CodecTag, LeadingTagIsHiddenFromTheCodecThatOpensTheFile)
{
    // The leading 0 is the text encoding byte and is not part of the value.
    const Bytes title = {0, 'H', 'e', 'l', 'l', 'o'};
    Bytes file = id3v2(frame("TIT2", title), 1000);
    const Bytes wav = pcmWav(100);
    file.insert(file.end(), wav.begin(), wav.end());

    AUD_RESULT r;
    AUD::Codec* codec = codectest::createSound(codectest::memoryFile(file), 0, &r);
    ASSERT_EQ(AUD_OK, r);
    EXPECT_EQ(AUD::CodecWav::SOUND_TYPE, codec->mSoundType);
    EXPECT_EQ(44u, codec->mDataStart) << "the WAV codec sees the file from its own offset 0";
    EXPECT_EQ(100u, codec->mState.waveformat->lengthpcm);
    const auto tags = codectest::tagsOf(codec);
    const codectest::Tag* t = find(tags, "TIT2");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(AUD::AUD_TAGTYPE_ID3V2, t->type);
    EXPECT_EQ(AUD_TAGDATATYPE_STRING, t->datatype);
    // Reading the data as a C string relies on a terminator within it, though the frame itself
    // holds none.
    EXPECT_EQ("Hello", std::string(reinterpret_cast<const char*>(t->data.data())));
    codectest::Bytes pcm;
    EXPECT_EQ(AUD_ERR_FILE_EOF, codectest::readAll(codec, 64, &pcm));
    EXPECT_EQ(wav.size() - 44, pcm.size());
    codec->release();
}

TEST(CodecTag, ID3v1Fields)
{
    Bytes comment = text("nice");
    // A zero in byte 28 followed by a non-zero byte 29 marks a track number, so this comment
    // yields both COMMENT "nice" and TRACK "7".
    comment.resize(30, 0);
    comment[29] = 7;
    Bytes file = pcmWav(10);
    const Bytes tag = id3v1("Song", "", comment, 17);
    file.insert(file.end(), tag.begin(), tag.end());

    const Declined d = probeTags(file);
    EXPECT_EQ(AUD_ERR_FORMAT, d.result);
    EXPECT_EQ(0u, d.startOffset);
    struct Expect {
        const char* name;
        const char* value;
    } const expected[] = {{"TITLE", "Song"}, {"YEAR", "1999"}, {"COMMENT", "nice"}, {"TRACK", "7"}, {"GENRE", "17"}};
    ASSERT_EQ(5u, d.tags.size());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, d.tags[i].name);
        EXPECT_EQ(AUD::AUD_TAGTYPE_ID3V1, d.tags[i].type);
        // The extra byte is the terminator. Numbers such as the genre are delivered as text too.
        EXPECT_EQ(std::strlen(expected[i].value) + 1, d.tags[i].data.size());
        EXPECT_STREQ(expected[i].value, reinterpret_cast<const char*>(d.tags[i].data.data()));
    }
    EXPECT_EQ(nullptr, find(d.tags, "ARTIST"));
    EXPECT_EQ(nullptr, find(d.tags, "ALBUM"));
}

TEST(CodecTag, ID3v2FramesTextEncodingsAndSkippedIds)
{
    Bytes frames = frame("TPE1", {3, 'A', 'b', 'c', 'd', 'e'});
    // The id holds a control character and must be refused, yet its size must still be used: the
    // scan has to step over 10 + 10 bytes to reach the PRIV frame.
    Bytes bad = frame("X\x01YZ", text("0123456789"));
    frames.insert(frames.end(), bad.begin(), bad.end());
    const Bytes priv = frame("PRIV", {1, 2, 3});
    frames.insert(frames.end(), priv.begin(), priv.end());
    // Encoding 1 is UTF-16, and 0xFF 0xFE is the byte order mark for little-endian.
    const Bytes utf16 = frame("TALB", {1, 0xFF, 0xFE, 'x', 0});
    frames.insert(frames.end(), utf16.begin(), utf16.end());
    Bytes file = id3v2(frames, 200);
    // The bytes after the tag give the file something to start with at offset 200, once the tag is
    // hidden.
    file.resize(file.size() + 20, 0x55);

    const Declined d = probeTags(file);
    EXPECT_EQ(AUD_ERR_FORMAT, d.result);
    ASSERT_EQ(3u, d.tags.size());
    EXPECT_EQ("TPE1", d.tags[0].name);
    EXPECT_EQ(AUD::CODEC_TAGDATATYPE_UTF8, d.tags[0].datatype);
    EXPECT_EQ(text("Abcde"), d.tags[0].data);
    EXPECT_EQ("PRIV", d.tags[1].name) << "the frame after the refused id is still found";
    EXPECT_EQ(AUD_TAGDATATYPE_BINARY, d.tags[1].datatype);
    EXPECT_EQ((Bytes {1, 2, 3}), d.tags[1].data);
    EXPECT_EQ(AUD_TAGDATATYPE_STRING_UTF16, d.tags[2].datatype);
    EXPECT_EQ(200u, d.startOffset);
}

TEST(CodecTag, TrailingID3v1IsReadBeforeTheFootedID3v2InFrontOfIt)
{
    // The layout is sound, ID3v2 with footer, ID3v1. The footer is only at the end once the last
    // 128 bytes are set aside, so the ID3v1 fields must come first in the list. Trailing tags
    // leave the start offset at 0.
    Bytes file = pcmWav(20);
    const Bytes v2 = id3v2(frame("TIT2", {0, 'T', 'w', 'o'}), 60, true);
    file.insert(file.end(), v2.begin(), v2.end());
    const Bytes v1 = id3v1("One", "", {}, 3);
    file.insert(file.end(), v1.begin(), v1.end());

    const Declined d = probeTags(file);
    ASSERT_EQ(4u, d.tags.size());
    EXPECT_EQ("TITLE", d.tags[0].name);
    EXPECT_EQ("YEAR", d.tags[1].name);
    EXPECT_EQ("GENRE", d.tags[2].name);
    EXPECT_EQ("TIT2", d.tags[3].name);
    EXPECT_EQ(0u, d.startOffset);
}

TEST(CodecTag, IgnoreTagsShortFilesAndDamageLeaveTheStartAlone)
{
    Bytes good = id3v2(frame("TIT2", {0, 'a'}), 64);
    good.resize(good.size() + 32, 0x55);
    Bytes hugeSize = good;
    // This is the top 7 bits of the size, so the tag claims over 266 million bytes. Its one frame
    // lies within the file and is still read, but the start must not move.
    hugeSize[6] = 0x7F;  // a tag larger than the file
    Bytes truncatedFrame = id3v2(frame("TIT2", text("0123456789")), 64);
    // 10 bytes of tag header and 10 of frame header leave only 4 of the frame's 10 data bytes.
    truncatedFrame.resize(16 + 8);  // the frame's data is cut off
    Bytes footerPastStart = pcmWav(4);
    // The footer's size is the largest that fits, so the tag's start would lie before the file's.
    const Bytes footer = {'3', 'D', 'I', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
    footerPastStart.insert(footerPastStart.end(), footer.begin(), footer.end());

    struct Case {
        const char* name;
        Bytes file;
        unsigned int mode;
        size_t tags;
        unsigned int start;
    } const cases[] = {
        {"ignore-tags mode", good, 0x2000000, 0, 0},
        {"shorter than 16 bytes", Bytes {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 1}, 0, 0, 0},
        {"size past the end", hugeSize, 0, 1, 0},
        {"frame cut off", truncatedFrame, 0, 0, 0},
        {"footer past the start", footerPastStart, 0, 0, 0},
        {"good", good, 0, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Declined d = probeTags(c.file, c.mode);
        EXPECT_EQ(AUD_ERR_FORMAT, d.result);
        EXPECT_EQ(c.tags, d.tags.size());
        EXPECT_EQ(c.start, d.startOffset);
    }
}

}  // namespace
