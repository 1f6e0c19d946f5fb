/*
 * Checks a tag list: adding, looking up by name or position, replacing unique tags, terminating
 * text, and merging one list into another. The fixture creates one list per test and releases it
 * afterwards; its helpers add a text tag and compare the total and updated counts. Reading a tag
 * is not passive, because it clears that tag's updated mark, so the order of lookups and count
 * checks matters.
 */
#include "audio/core/aud_metadata.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class AudMetadata : public ::testing::Test {
protected:
    AUD::Metadata* list = nullptr;
    void SetUp() override
    {
        list = AUD::Metadata::create();
        ASSERT_NE(nullptr, list);
    }
    void TearDown() override { list->release(); }

    // The length passed on leaves out the terminator, which the list adds itself for string data.
    // A failed assertion leaves this helper and not the calling test.
    void addText(const char* name, const char* text, bool unique, int type = 0)
    {
        ASSERT_EQ(AUD_OK,
            list->addTag(type, name, text, static_cast<unsigned int>(strlen(text)), AUD_TAGDATATYPE_STRING, unique));
    }
    void counts(int wantAll, int wantUpdated)
    {
        // Starts from -1 so that a count left unwritten cannot match an expected 0.
        int all = -1, updated = -1;
        EXPECT_EQ(AUD_OK, list->getNumTags(&all, &updated));
        EXPECT_EQ(wantAll, all);
        EXPECT_EQ(wantUpdated, updated);
    }
};

TEST_F(AudMetadata, RepeatedTagsAreKeptInOrder)
{
    addText("ARTIST", "first", false);
    addText("TITLE", "song", false);
    addText("ARTIST", "second", false);
    AUD_TAG tag;
    ASSERT_EQ(AUD_OK, list->getTag("ARTIST", 1, &tag));
    EXPECT_STREQ("second", static_cast<char*>(tag.data));
    // A null name makes the index run over the whole list: 0 is the first ARTIST, 1 is TITLE, 2 is
    // the second ARTIST.
    ASSERT_EQ(AUD_OK, list->getTag(nullptr, 1, &tag));
    EXPECT_STREQ("TITLE", tag.name);
    EXPECT_EQ(AUD_ERR_TAGNOTFOUND, list->getTag(nullptr, 5, &tag));
    EXPECT_EQ(AUD_ERR_TAGNOTFOUND, list->getTag("ALBUM", 0, &tag));
    EXPECT_EQ(AUD_ERR_TAGNOTFOUND, list->getTag("artist", 0, &tag)) << "names are case-sensitive";
}

TEST_F(AudMetadata, UniqueTagReplacesAndUpdatedFlagIsReadOnce)
{
    addText("StreamTitle", "one", true);
    addText("StreamTitle", "number two", true);
    counts(1, 1);
    AUD_TAG tag;
    // Index -1 asks for a tag that has been updated since it was last read. The returned copy
    // still says updated, while the mark in the list is cleared, so the same call straight after
    // finds nothing.
    ASSERT_EQ(AUD_OK, list->getTag(nullptr, -1, &tag));
    EXPECT_EQ(0, memcmp("number two", tag.data, 10));
    EXPECT_EQ(1, tag.updated);
    EXPECT_EQ(AUD_ERR_TAGNOTFOUND, list->getTag(nullptr, -1, &tag));
    counts(1, 0);
    // Same bytes again still count as an update.
    ASSERT_EQ(AUD_OK, list->getTag(nullptr, 0, &tag));
    addText("StreamTitle", "number two", true);
    EXPECT_EQ(AUD_OK, list->getTag("StreamTitle", -1, &tag));
}

// Two unique tags with one name but types 1 and 2 do not replace each other.
TEST_F(AudMetadata, UniqueMatchesNameAndType)
{
    addText("TITLE", "a", true, 1);
    addText("TITLE", "b", true, 2);
    counts(2, 2);
}

TEST_F(AudMetadata, TextGetsATerminatorByDataType)
{
    // Expected lengths for 5 bytes of input: binary data gets no terminator, a byte string gets 1
    // zero byte, and both UTF-16 forms get 2.
    struct Case {
        int dataType;
        unsigned int want;
    } cases[] = {{AUD_TAGDATATYPE_BINARY, 5}, {AUD_TAGDATATYPE_STRING, 6}, {AUD_TAGDATATYPE_STRING_UTF16, 7},
        {AUD_TAGDATATYPE_STRING_UTF16BE, 7}};
    // The tags share a name and are not unique, so they pile up, and the index must advance to
    // reach the newest.
    int index = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(AUD_OK, list->addTag(0, "T", "hello", 5, c.dataType, false));
        AUD_TAG tag;
        ASSERT_EQ(AUD_OK, list->getTag("T", index++, &tag));
        EXPECT_EQ(c.want, tag.datalen) << "data type " << c.dataType;
        for (unsigned int i = 5; i < tag.datalen; ++i)
            EXPECT_EQ(0, static_cast<char*>(tag.data)[i]);
    }
}

TEST_F(AudMetadata, LengthThatWrapsTheTerminatorRoomIsRefused)
{
    // Only the length is bogus: the copy must not be attempted at all.
    const char small[4] = "abc";
    // In 32 bits 0xFFFFFFFF + 1 and 0xFFFFFFFE + 2 both wrap to 0, which would give a tiny block
    // for a huge copy.
    EXPECT_EQ(AUD_ERR_MEMORY, list->addTag(0, "T", small, 0xFFFFFFFFu, AUD_TAGDATATYPE_STRING, false));
    EXPECT_EQ(AUD_ERR_MEMORY, list->addTag(0, "T", small, 0xFFFFFFFEu, AUD_TAGDATATYPE_STRING_UTF16, false));
    counts(0, 0);
}

// Merging empties the source list, and its tags join the end of the target. Two tags plus two make
// three because the unique StreamTitle replaces the old one, although their types differ (7
// against 0): a merge matches unique tags by name, unlike addTag.
TEST_F(AudMetadata, MergeMovesTagsAndReplacesUniqueOnes)
{
    addText("StreamTitle", "old", true);
    addText("ARTIST", "x", false);
    AUD::Metadata* other = AUD::Metadata::create();
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(AUD_OK, other->addTag(7, "StreamTitle", "new", 3, AUD_TAGDATATYPE_BINARY, true));
    ASSERT_EQ(AUD_OK, other->addTag(0, "ARTIST", "y", 1, AUD_TAGDATATYPE_BINARY, false));
    ASSERT_EQ(AUD_OK, list->add(other));
    int left = -1;
    other->getNumTags(&left, nullptr);
    EXPECT_EQ(0, left);
    // The emptied list itself still belongs to the test. The moved tags must outlive it, as the
    // lookups below show.
    other->release();

    counts(3, 3);
    AUD_TAG tag;
    ASSERT_EQ(AUD_OK, list->getTag("StreamTitle", 0, &tag));
    EXPECT_EQ(3u, tag.datalen);
    EXPECT_EQ(0, memcmp("new", tag.data, 3));
    ASSERT_EQ(AUD_OK, list->getTag("ARTIST", 1, &tag));
    EXPECT_EQ(0, memcmp("y", tag.data, 1));
}

}  // namespace
