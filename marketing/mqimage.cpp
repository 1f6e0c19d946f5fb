/*
 * Decodes a pixel record by reading three header fields in order through a shared offset, then
 * copying the pixels once the sizes agree.
 */
#include "marketing/mqimage.h"

static bool readU32(const std::vector<uint8_t>& bytes, size_t& offset, uint32_t& value)
{
    // The offset only advances after this check, so it never passes the end and the subtraction
    // cannot wrap.
    if (bytes.size() - offset < 4)
        return false;
    value = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
        static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
    offset += 4;
    return true;
}

std::optional<MQImage> MQImageFromPixelRecord(const std::vector<uint8_t>& record)
{
    MQImage image;
    uint32_t length = 0;
    size_t offset = 0;
    if (!readU32(record, offset, image.width) || !readU32(record, offset, image.height) ||
        !readU32(record, offset, length))
        return std::nullopt;
    // Widened first: 65536 × 65536 × 4 would wrap to 0 in 32 bits.
    const uint64_t expected = static_cast<uint64_t>(image.width) * image.height * 4;
    if (expected != length || record.size() - offset < length)
        return std::nullopt;
    image.rgba.assign(record.begin() + static_cast<std::ptrdiff_t>(offset),
        record.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return image;
}
