/*
 * Fills a MusicBytes buffer from a file or from memory and serves bounds-checked compares and
 * copies out of it. mSize is the limit that every accessor tests, so it holds the bytes that
 * really arrived rather than the size the file claimed.
 */
#include "audio/codecs/music_reader.h"

#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {
// Larger than any module a tracker could save.
const unsigned int MAX_MODULE_BYTES = 256u << 20;
}  // namespace

MusicBytes::~MusicBytes()
{
    if (mData)
        AUD_Free(mData);
}

AUD_RESULT MusicBytes::assign(const uint8_t* data, size_t size)
{
    if (mData)
        AUD_Free(mData);
    // At least one byte is asked for, so a null result means only that memory ran out, not that
    // the input was empty.
    mData = static_cast<uint8_t*>(AUD_Calloc(static_cast<unsigned int>(size ? size : 1)));
    if (!mData)
        return AUD_ERR_MEMORY;
    if (size)
        std::memcpy(mData, data, size);
    mSize = size;
    return AUD_OK;
}

AUD_RESULT MusicBytes::load(File* file)
{
    if (!file || !(file->getFlags() & File::FLAG_SEEKABLE))
        return AUD_ERR_FORMAT;
    unsigned int size = 0;
    AUD_RESULT result = file->getSize(&size);
    if (result != AUD_OK)
        return result;
    if (size == File::LENGTH_UNKNOWN || size > MAX_MODULE_BYTES)
        return AUD_ERR_FORMAT;
    result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    if (mData)
        AUD_Free(mData);
    mData = static_cast<uint8_t*>(AUD_Calloc(size ? size : 1));
    if (!mData)
        return AUD_ERR_MEMORY;
    unsigned int got = 0;
    result = file->read(mData, 1, size, &got);
    // Reaching the end early is accepted: a truncated module is still loaded, and mSize below
    // records how much of it there is.
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    mSize = got;
    return AUD_OK;
}

bool MusicBytes::matches(size_t offset, const char* text, size_t count) const
{
    return has(offset, count) && std::memcmp(mData + offset, text, count) == 0;
}

size_t MusicBytes::copy(size_t offset, void* out, size_t count) const
{
    size_t got = 0;
    // With 100 bytes, offset 96 and count 10, four bytes are copied and the other six zeroed.
    // Testing offset first keeps mSize - offset from wrapping.
    if (offset < mSize)
        got = mSize - offset < count ? mSize - offset : count;
    if (got)
        std::memcpy(out, mData + offset, got);
    if (got < count)
        std::memset(static_cast<uint8_t*>(out) + got, 0, count - got);
    return got;
}

}  // namespace AUD
