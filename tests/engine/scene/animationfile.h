#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// An animation file's bytes: the tracks' names and component counts, then
// the frames, whose values count up from 0.5 in steps of 1 so every value
// is distinct.
inline std::string animationFile(const std::vector<std::pair<std::string, uint32_t>>& tracks, uint32_t frames,
    float rate, const char* magic = "QZX1")
{
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto putFloat = [&](std::string& out, float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        put32(out, bits);
    };
    std::string out(magic, 4);
    put32(out, static_cast<uint32_t>(tracks.size()));
    uint32_t values = 0;
    for (const auto& t : tracks) {
        put32(out, static_cast<uint32_t>(t.first.size()));
        out += t.first;
        put32(out, t.second);
        values += t.second;
    }
    put32(out, frames);
    putFloat(out, rate);
    for (uint32_t i = 0; i < frames * values; ++i)
        putFloat(out, 0.5f + static_cast<float>(i));
    return out;
}
