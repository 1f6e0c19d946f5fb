#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A decoded bitmap: rows from the top, 4 bytes a pixel (red, green, blue,
// alpha, colours premultiplied by alpha).
struct MQImage {
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 1.0;
    std::vector<uint8_t> rgba;
};

// Reads a pixel record: u32 width, u32 height, u32 byte length (width ×
// height × 4), all little-endian, then the pixels. Nothing for a record
// whose sizes disagree or that is cut short.
std::optional<MQImage> MQImageFromPixelRecord(const std::vector<uint8_t>& record);
