/*
 * Writes playlists to scratch files, opens them with CodecPlaylist and checks the tags that come
 * out, since a playlist has no audio of its own. save() puts the text on disk, open() hands the
 * file to the codec, and entries() turns the tag list into NAME=value strings in the order of the
 * tags. The cases cover several list formats, files the codec must turn down, and the way through
 * System::createSound. Tags have to be read before the codec or sound is released.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "audio/codecs/aud_codecplaylist.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "tests/audio/codecs/banks/scratch_dir.h"
#include "tests/audio/codecs/codec_test_tools.h"

namespace {

using codectest::Bytes;

std::string scratch(const std::string& name)
{
    return scratchdir::path(name);
}

std::string save(const std::string& name, const std::string& text)
{
    const std::string path = scratch(name);
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the path is opened. Binary mode keeps the line ends as the cases spell them.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Each tag as NAME=value (integers as numbers, text up to its terminator).
// Text tags count their terminator, except an extended M3U file line and
// an ASX entry (no data); the tag store then adds a terminator of its own.
std::vector<std::string> entries(AUD::Codec* codec, bool extendedM3u)
{
    std::vector<std::string> out;
    for (const codectest::Tag& tag : codectest::tagsOf(codec)) {
        EXPECT_EQ(tag.type, 8) << tag.name;
        std::string value;
        if (tag.datatype == AUD_TAGDATATYPE_INT) {
            int v = 0;
            EXPECT_EQ(tag.data.size(), 4u);
            // EXPECT_EQ carries on after a failure, so the size is tested again before four bytes
            // are copied.
            if (tag.data.size() == 4)
                std::memcpy(&v, tag.data.data(), 4);
            value = std::to_string(v);
        } else {
            // Going through c_str() cuts the data at its first zero byte, which keeps terminators
            // out of the compared value.
            value = std::string(tag.data.begin(), tag.data.end()).c_str();
            // Here end is the terminator counted by the codec, and the + 1 below is the tag
            // store's own. FILE=a.mp3 from the ASX list takes 5 + 1 + 1 = 7 bytes, FILE=song.mp3
            // from the extended M3U 8 + 0 + 1 = 9, and an empty ENTRY 0 + 0 + 1 = 1.
            const size_t end = value.empty() && tag.name == "ENTRY" ? 0 : (extendedM3u && tag.name == "FILE" ? 0 : 1);
            EXPECT_EQ(tag.data.size(), value.size() + end + 1) << tag.name << "=" << value;
        }
        out.push_back(tag.name + "=" + value);
    }
    return out;
}

// A refused file is freed here because no codec took it over. After a successful open the tests
// release just the codec.
AUD::Codec* open(const std::string& file, AUD_RESULT* result)
{
    AUD::File* f = codectest::diskFile(file);
    AUD::Codec* codec = codectest::openWith(AUD::CodecPlaylist::getDescriptionEx(), f, 0, result);
    if (!codec)
        codectest::freeFile(f);
    return codec;
}

TEST(Playlist, EveryFormListsItsEntriesAsTags)
{
    // In the plain list f.m3u the comment and section lines give no entry, leading blanks are
    // dropped, and the last line is left out because no line end follows it. The extended a.m3u
    // does keep such a last line. The count and version in b.pls give no tags.
    const struct {
        const char* file;
        const char* text;
        std::vector<std::string> tags;
    } cases[] = {
        {"a.m3u", "#EXTM3U\n#EXTINF:123, My Song\nsong.mp3\n#EXTINF:-1,Other\r\nhttp://x/y.ogg",
            {"LENGTH=123", "TITLE=My Song", "FILE=song.mp3", "LENGTH=-1", "TITLE=Other", "FILE=http://x/y.ogg"}},
        {"b.pls", "[playlist]\r\nFile1=a.mp3?x=1\r\nTitle1=A\r\nLength1=-1\r\nNumberOfEntries=1\r\nVersion=2\r\n",
            {"FILE=a.mp3?x=1", "TITLE=A", "LENGTH=-1"}},
        {"c.asx", "<ASX version=\"3.0\">\n <Entry>\n  <Title>A</Title>\n  <Ref href=\"a.mp3\"/>\n </Entry>\n</ASX>\n",
            {"ENTRY=", "TITLE=A", "FILE=a.mp3"}},
        {"d.wpl",
            "<?wpl version=\"1.0\"?>\n<smil><head><title>Mix</title></head>\n<body><seq>\n"
            "<media src=\"b.wma\"/>\n<media src=\"..\\c.wma\"/>\n</seq></body></smil>\n",
            {"FILE=b.wma", "FILE=..\\c.wma"}},
        {"e.xml", "<?xml version=\"1.0\"?>\n<list>\n<ENTRY Playstring=\"file:c.mp3\"/>\n</list>\n", {"FILE=c.mp3"}},
        {"f.m3u", "# a comment\n[section]\none.wav\n  two.ogg\r\nlast-without-end", {"FILE=one.wav", "FILE=two.ogg"}},
        // Relative paths are handed on as written, for the caller to resolve.
        {"g.wax", "../music/a.mp3\nsub\\b.wav\n/abs/c.ogg\n",
            {"FILE=../music/a.mp3", "FILE=sub\\b.wav", "FILE=/abs/c.ogg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AUD_RESULT result = AUD_OK;
        AUD::Codec* codec = open(save(c.file, c.text), &result);
        ASSERT_EQ(result, AUD_OK);
        // Searching backwards from position 0 makes rfind a prefix test.
        EXPECT_EQ(entries(codec, std::string(c.text).rfind("#EXTM3U", 0) == 0), c.tags);
        // The wave format must exist even though there is nothing to play.
        ASSERT_NE(codec->mState.waveformat, nullptr);
        EXPECT_EQ(codec->mState.waveformat->format, 0);
        EXPECT_EQ(codec->mState.numsubsounds, 0);
        codec->release();
    }
}

TEST(Playlist, OtherFilesAreLeftToTheNextCodec)
{
    // The lines of song.txt are like those f.m3u lists above, so it is the file name that decides
    // there. The blank empty.m3u runs into the end of the file, which gives a different error.
    const struct {
        const char* file;
        const char* text;
        AUD_RESULT expected;
    } cases[] = {
        {"bad.m3u", "#EXTM3U\nsong.mp3\n", AUD_ERR_FORMAT},  // no entry line
        {"bad.xml", "<?xml version=\"1.0\"?><list></list>", AUD_ERR_FORMAT},  // no entry
        {"song.txt", "one.wav\ntwo.wav\n", AUD_ERR_FORMAT},  // a plain list needs a list's name
        {"asx.txt", "<asx><entry/></asx>", AUD_ERR_FORMAT},  // no version, no list name
        {"empty.m3u", " \n\t", AUD_ERR_FILE_EOF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AUD_RESULT result = AUD_OK;
        EXPECT_EQ(open(save(c.file, c.text), &result), nullptr);
        EXPECT_EQ(result, c.expected);
    }
}

// Opened by name, a playlist becomes a sound without audio whose tags the
// caller walks.
TEST(Playlist, TheSystemOpensAPlaylistAsItsTags)
{
    // This test does not write menu.xm or level.it, and the open must work all the same: the
    // entries are listed, not followed.
    const std::string path = save("game.pls", "[playlist]\nFile1=menu.xm\nTitle1=Menu\nFile2=level.it\n");
    AUD::System system;
    ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
    ASSERT_EQ(system.setOutput(4), AUD_OK);
    ASSERT_EQ(system.init(8, 0, nullptr), AUD_OK);
    AUD::SoundI* sound = nullptr;
    ASSERT_EQ(system.createSound(path.c_str(), 0x100, nullptr, &sound), AUD_OK);
    int count = 0, updated = 0;
    ASSERT_EQ(sound->getNumTags(&count, &updated), AUD_OK);
    EXPECT_EQ(count, 3);
    AUD_TAG tag {};
    // The index counts from 0 among tags of the same name, so 1 is the second FILE although a
    // TITLE lies between the two.
    ASSERT_EQ(sound->getTag("FILE", 1, &tag), AUD_OK);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "level.it");
    sound->release();
    system.release();
}

}  // namespace
