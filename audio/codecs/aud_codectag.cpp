/*
 * Collects ID3 tags in two passes over a file: backwards from its end, then forwards from its
 * start. The tag readers expect the position just past the three-byte magic and turn each usable
 * field into an addTag call. Where the forward pass stops becomes the file's new start offset.
 * Open then rewinds and answers with a format error even after finding tags, so the remaining
 * callbacks are stubs that report success.
 */
#include "audio/codecs/aud_codectag.h"

#include <cstdio>
#include <cstring>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

const unsigned int ID3V1_SIZE = 128;
const unsigned int ID3V2_HEADER = 10;
// Frames of this size (1 MiB) or more are skipped over and not stored.
const unsigned int FRAME_LIMIT = 0x100000;
const unsigned int MODE_IGNORETAGS = 0x2000000;

AUD_RESULT nothing(AUD_CODEC_STATE*)
{
    return AUD_OK;
}

AUD_RESULT readNothing(AUD_CODEC_STATE*, void*, unsigned int, unsigned int* read)
{
    if (read)
        *read = 0;
    return AUD_OK;
}

AUD_RESULT seekNothing(AUD_CODEC_STATE*, int, unsigned int, unsigned int)
{
    return AUD_OK;
}

// Reads exactly `size` bytes: a read error is answered, a short read is damage.
AUD_RESULT readExact(File* file, void* buffer, unsigned int size)
{
    unsigned int got = 0;
    const AUD_RESULT result = file->read(buffer, 1, size, &got);
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    // A full count is success even if the file reports its end along with it. A short count keeps
    // an end-of-file result, and becomes AUD_ERR_FILE_BAD if the read claimed to be fine.
    return got < size ? (result == AUD_OK ? AUD_ERR_FILE_BAD : result) : AUD_OK;
}

AUD_RESULT addNumber(Codec* codec, const char* name, int value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return codec->addTag(
        AUD_TAGTYPE_ID3V1, name, text, static_cast<unsigned int>(std::strlen(text)), AUD_TAGDATATYPE_STRING, false);
}

// The 7 bytes after "ID3" or "3DI": version, revision, flags, syncsafe size.
struct ID3v2Header {
    unsigned int major;
    unsigned int flags;
    unsigned int size;
};

AUD_RESULT readID3v2Header(File* file, ID3v2Header* header)
{
    unsigned char raw[7];
    const AUD_RESULT result = readExact(file, raw, sizeof(raw));
    if (result != AUD_OK)
        return result;
    header->major = raw[0];
    header->flags = raw[2];
    // Seven bits count in each byte and the top bit is dropped: 00 00 02 01 gives 2 * 128 + 1 =
    // 257.
    header->size = (raw[3] & 0x7Fu) << 21 | (raw[4] & 0x7Fu) << 14 | (raw[5] & 0x7Fu) << 7 | (raw[6] & 0x7Fu);
    return AUD_OK;
}

int textDataType(unsigned char encoding)
{
    // The first byte of a text frame names its encoding; an unknown value keeps the text as plain
    // binary.
    switch (encoding) {
    case 0: return AUD_TAGDATATYPE_STRING;
    case 1: return AUD_TAGDATATYPE_STRING_UTF16;
    case 2: return AUD_TAGDATATYPE_STRING_UTF16BE;
    case 3: return CODEC_TAGDATATYPE_UTF8;
    default: return AUD_TAGDATATYPE_BINARY;
    }
}

bool validFrameId(const unsigned char* id, unsigned int length)
{
    // Zero bytes pass, so the zero padding after the last frame is turned down by its frame size
    // of 0 and not by this test.
    for (unsigned int i = 0; i < length; ++i)
        if (id[i] != 0 && (id[i] < 32 || id[i] > 127))
            return false;
    return true;
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecTag::getDescriptionEx()
{
    // Built once, so registrations on several threads read a finished record.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD Tag Reader Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, static_cast<int>(sizeof(Codec)));
        d.open = openInternal;
        d.close = nothing;
        d.read = readNothing;
        d.setposition = seekNothing;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecTag::openInternal(AUD_CODEC_STATE* state, unsigned int mode, void*)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    codec->mSoundType = SOUND_TYPE;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    // Returning here leaves the start offset alone, so leading tags stay in front of the audio.
    if (mode & MODE_IGNORETAGS)
        return AUD_ERR_FORMAT;
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INVALID_PARAM;

    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    // A failed scan is not an open error: the start offset stays as it was, and tags added before
    // the failure remain listed.
    if (readTags(codec, file) == AUD_OK) {
        unsigned int position = 0, start = 0;
        result = file->tell(&position);
        if (result == AUD_OK)
            result = file->getStartOffset(&start);
        if (result != AUD_OK)
            return result;
        // The position counts from the present start offset, hence the sum. One leading tag with a
        // 10-byte header and a 257-byte body moves a start of 0 to 267.
        file->setStartOffset(start + position);
    }
    // The next codec has to begin at the new start, not where the scan stopped.
    result = file->seek(0, 0);
    return result != AUD_OK ? result : AUD_ERR_FORMAT;
}

AUD_RESULT CodecTag::readTags(Codec* codec, File* file)
{
    unsigned int size = 0;
    AUD_RESULT result = file->getSize(&size);
    if (result != AUD_OK)
        return result;

    // Trailing tags, walking back from the end; `back` bytes are examined.
    unsigned int back = 0;
    for (;;) {
        // Summed in 64 bits so that a large `back` cannot wrap round and pass the test.
        if (uint64_t(back) + ID3V1_SIZE > size)
            break;
        if (file->seek(static_cast<int>(size - back - ID3V1_SIZE), 0) != AUD_OK)
            break;
        char magic[3];
        result = readExact(file, magic, 3);
        if (result != AUD_OK)
            return result;
        if (std::memcmp(magic, "TAG", 3) == 0) {
            result = readID3v1(codec, file);
            if (result != AUD_OK)
                return result;
            unsigned int after = 0;
            file->tell(&after);
            // A tag ending at 128 began at offset 0, so there is nothing before it to examine.
            if (after < ID3V1_SIZE + 1)
                break;
            back += ID3V1_SIZE;
            continue;
        }
        unsigned int tagStart = 0;
        // No ID3v1 magic here, so the same end is tried for an ID3v2 footer. Tags of both kinds
        // can follow one another in any order, as each turn moves `back` past one of them.
        result = readID3v2FromFooter(codec, file, back, &tagStart);
        if (result == AUD_ERR_FILE_UNWANTED)
            break;
        if (result != AUD_OK)
            return result;
        // Everything from the tag's own header onwards is done: a 1000-byte file with a tag
        // starting at 700 gives 300.
        back = size - tagStart;
    }

    // Leading tags.
    result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    // End of the last complete leading tag. When no further magic follows, the file is put back
    // here, and openInternal takes this as the new start.
    unsigned int reached = 0;
    for (;;) {
        // Stepping back 13 of these 16 bytes leaves the position 3 bytes into the tag, where the
        // readers expect it. A file with fewer bytes left fails the scan.
        unsigned char head[16];
        result = readExact(file, head, sizeof(head));
        if (result != AUD_OK)
            return result;
        if (std::memcmp(head, "TAG", 3) == 0) {
            file->seek(-13, 1);
            result = readID3v1(codec, file);
        } else if (std::memcmp(head, "ID3", 3) == 0) {
            file->seek(-13, 1);
            result = readID3v2(codec, file);
        } else
            return file->seek(static_cast<int>(reached), 0);
        if (result != AUD_OK)
            return result;
        unsigned int position = 0;
        result = file->tell(&position);
        if (result != AUD_OK)
            return result;
        // A tag that does not move us on (damaged sizes) ends the scan.
        if (position <= reached)
            return AUD_ERR_FILE_BAD;
        reached = position;
    }
}

// Looks for a footer 10 bytes before the examined end. AUD_ERR_FILE_UNWANTED
// ends the trailing phase quietly (no footer, or one that points outside the file).
AUD_RESULT CodecTag::readID3v2FromFooter(Codec* codec, File* file, unsigned int fromEnd, unsigned int* tagStart)
{
    unsigned int size = 0;
    AUD_RESULT result = file->getSize(&size);
    if (result != AUD_OK)
        return result;
    if (uint64_t(fromEnd) + ID3V2_HEADER > size)
        return AUD_ERR_FILE_UNWANTED;
    const unsigned int footer = size - fromEnd - ID3V2_HEADER;
    result = file->seek(static_cast<int>(footer), 0);
    if (result == AUD_ERR_FILE_COULDNOTSEEK)
        return AUD_ERR_FILE_UNWANTED;
    if (result != AUD_OK)
        return result;
    char magic[3];
    result = readExact(file, magic, 3);
    if (result != AUD_OK)
        return result;
    if (std::memcmp(magic, "3DI", 3) != 0)
        return AUD_ERR_FILE_UNWANTED;
    ID3v2Header header;
    // The footer has the header's layout, so one reader serves both. A footer at 500 with size 200
    // puts the tag start at 500 - 200 - 10 = 290.
    result = readID3v2Header(file, &header);
    if (result != AUD_OK)
        return result;
    // Header, body and footer: the "ID3" lies size + 10 bytes before the footer.
    if (uint64_t(header.size) + ID3V2_HEADER > footer)
        return AUD_ERR_FILE_UNWANTED;
    *tagStart = footer - header.size - ID3V2_HEADER;
    // Skips the magic, as readID3v2 starts with the version byte.
    result = file->seek(static_cast<int>(*tagStart + 3), 0);
    if (result != AUD_OK)
        return result;
    result = readID3v2(codec, file);
    if (result != AUD_OK)
        return result;
    return file->seek(static_cast<int>(*tagStart), 0);
}

// Reads the 125 bytes that follow the magic in their fixed order: four text fields, a comment and
// a genre byte. Empty texts are left out, while the genre is added even when it is 0.
AUD_RESULT CodecTag::readID3v1(Codec* codec, File* file)
{
    static const char* const names[4] = {"TITLE", "ARTIST", "ALBUM", "YEAR"};
    static const unsigned int widths[4] = {30, 30, 30, 4};
    // One byte wider than the longest field and zeroed before each read, so strlen stops even in a
    // field that fills all 30 bytes.
    char field[31];
    AUD_RESULT result;
    for (int i = 0; i < 4; ++i) {
        std::memset(field, 0, sizeof(field));
        result = readExact(file, field, widths[i]);
        if (result != AUD_OK)
            return result;
        const unsigned int length = static_cast<unsigned int>(std::strlen(field));
        if (length) {
            result = codec->addTag(AUD_TAGTYPE_ID3V1, names[i], field, length, AUD_TAGDATATYPE_STRING, false);
            if (result != AUD_OK)
                return result;
        }
    }
    std::memset(field, 0, sizeof(field));
    result = readExact(file, field, 30);
    if (result != AUD_OK)
        return result;
    const unsigned int length = static_cast<unsigned int>(std::strlen(field));
    if (length) {
        result = codec->addTag(AUD_TAGTYPE_ID3V1, "COMMENT", field, length, AUD_TAGDATATYPE_STRING, false);
        if (result != AUD_OK)
            return result;
    }
    // A zero at byte 28 followed by a non-zero byte is the ID3v1.1 form, with the track number
    // last. That same zero has already kept the number out of the comment text. The cast keeps
    // tracks above 127 positive.
    if (field[28] == 0 && field[29] != 0) {
        result = addNumber(codec, "TRACK", static_cast<unsigned char>(field[29]));
        if (result != AUD_OK)
            return result;
    }
    unsigned char genre = 0;
    result = readExact(file, &genre, 1);
    if (result != AUD_OK)
        return result;
    return addNumber(codec, "GENRE", genre);
}

AUD_RESULT CodecTag::readID3v2(Codec* codec, File* file)
{
    unsigned int noted = 0;
    AUD_RESULT result = file->tell(&noted);
    if (result != AUD_OK)
        return result;
    ID3v2Header header;
    result = readID3v2Header(file, &header);
    if (result != AUD_OK)
        return result;
    // Flag 0x10 announces a footer, which the size field does not include.
    const uint64_t total = uint64_t(header.size) + ((header.flags & 0x10) ? ID3V2_HEADER : 0);
    // The end as an offset the file can seek to; a size past 2 GiB reaches no file we read.
    const uint64_t end64 = uint64_t(noted) + total + 7;
    const int end = end64 > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(end64);

    const bool shortIds = header.major <= 2;
    // Version 2.2 frames have a 3-byte id and a 3-byte size; later ones have 4 and 4 plus two flag
    // bytes.
    const unsigned int headerLength = shortIds ? 6 : 10;
    uint64_t count = ID3V2_HEADER;
    while (count < total) {
        unsigned char frame[10];
        result = file->read(frame, 1, headerLength, nullptr);
        if (result != AUD_OK)
            return result;
        const unsigned int idLength = shortIds ? 3 : 4;
        // The short form loads bytes 2 to 5 and masks off byte 2, which is the last letter of the
        // id.
        const unsigned int frameSize = shortIds ? (readBE32(frame + 2) & 0xFFFFFFu) : readBE32(frame + 4);
        count += uint64_t(frameSize) + headerLength;
        if (!validFrameId(frame, idLength) || frameSize == 0 || frameSize >= FRAME_LIMIT) {
            // Not taken: its bytes are still part of the tag.
            if (count >= total)
                break;
            result = file->seek(static_cast<int>(frameSize), 1);
            if (result != AUD_OK)
                return result;
            continue;
        }
        unsigned char* data = static_cast<unsigned char*>(AUD_Alloc(frameSize));
        if (!data) {
            // Leaves the file at the end of the tag although the frame could not be stored.
            file->seek(end, 0);
            return AUD_ERR_MEMORY;
        }
        unsigned int got = 0;
        result = file->read(data, 1, frameSize, &got);
        if (got < frameSize) {
            AUD_Free(data);
            // A frame cut off by the end of the file ends the tag quietly.
            return result == AUD_OK || result == AUD_ERR_FILE_EOF ? AUD_OK : result;
        }
        char name[5] = {0};
        std::memcpy(name, frame, idLength);
        // Text frames begin with an encoding byte that is not part of the text. Frames of size 0
        // were skipped above, so `data[0]` exists.
        if (name[0] == 'T')
            result = codec->addTag(AUD_TAGTYPE_ID3V2, name, data + 1, frameSize - 1, textDataType(data[0]), false);
        else
            result = codec->addTag(AUD_TAGTYPE_ID3V2, name, data, frameSize, AUD_TAGDATATYPE_BINARY, false);
        AUD_Free(data);
        if (result != AUD_OK)
            return result;
    }
    // Goes to the end given by the header, wherever the frame loop stopped, which also passes over
    // padding and a footer.
    return file->seek(end, 0);
}

}  // namespace AUD
