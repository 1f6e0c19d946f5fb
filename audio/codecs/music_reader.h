#ifndef MUSIC_READER_H
#define MUSIC_READER_H

// A module file held in memory, read through accessors that check every
// offset against the file's size: a damaged module reads zeros past its end
// instead of memory that is not its own.

#include <cstddef>
#include <cstdint>

#include "audio/core/aud_codec.h"

namespace AUD {

class File;

class MusicBytes {
public:
    MusicBytes() = default;
    ~MusicBytes();
    MusicBytes(const MusicBytes&) = delete;
    MusicBytes& operator=(const MusicBytes&) = delete;

    // The whole file; FORMAT when it cannot seek or is beyond any module's size.
    AUD_RESULT load(File* file);
    // For tests and tools: a copy of bytes already in memory.
    AUD_RESULT assign(const uint8_t* data, size_t size);

    size_t size() const { return mSize; }
    bool has(size_t offset, size_t count) const { return offset <= mSize && count <= mSize - offset; }
    const uint8_t* at(size_t offset) const { return offset < mSize ? mData + offset : nullptr; }
    uint8_t u8(size_t offset) const { return offset < mSize ? mData[offset] : 0; }
    unsigned int le16(size_t offset) const { return u8(offset) | u8(offset + 1) << 8; }
    unsigned int be16(size_t offset) const { return u8(offset) << 8 | u8(offset + 1); }
    unsigned int le32(size_t offset) const { return le16(offset) | le16(offset + 2) << 16; }
    bool matches(size_t offset, const char* text, size_t count) const;
    // Copies count bytes (zeros past the end); returns how many came from the file.
    size_t copy(size_t offset, void* out, size_t count) const;

private:
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

}  // namespace AUD

#endif
