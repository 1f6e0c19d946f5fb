#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"

// Art a test writes and loads the way the program loads its art: by file
// name, through the running graphics subsystem's sprite factory.

// Writes the bytes; → the path, empty when it could not be written.
inline std::string tsWriteArt(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (fclose(f) == 0 && ok) ? path : std::string();
}

// The header of an uncompressed TGA of 24 or 32 bits, top-left origin.
inline std::string tsTgaHeader(int width, int height, int bits)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = static_cast<char>(bits);
    bytes[17] = static_cast<char>(bits == 32 ? 0x28 : 0x20);
    return bytes;
}

// An opaque white 32-bit TGA of the size.
inline std::string tsWhiteTga(int width, int height)
{
    std::string bytes = tsTgaHeader(width, height, 32);
    bytes.append(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, static_cast<char>(0xFF));
    return bytes;
}

// Groups of the sprite file form.
inline std::string tsSpriteFrame(int material, float l, float t, float r, float b)
{
    char rect[128];
    snprintf(rect, sizeof(rect), "Rect = [ %g, %g, %g, %g ]\n", l, t, r, b);
    return "Frame\n{\nMaterial = " + std::to_string(material) + "\n" + rect + "}\n";
}

inline std::string tsSpriteGroup(const std::string& header, const std::string& body)
{
    return header + "\n{\n" + body + "}\n";
}

// One sprite held from load until release or destruction.
class tsSpriteArt {
public:
    tsSpriteArt() = default;
    explicit tsSpriteArt(const std::string& path) { load(path); }
    ~tsSpriteArt() { release(); }
    tsSpriteArt(const tsSpriteArt&) = delete;
    tsSpriteArt& operator=(const tsSpriteArt&) = delete;

    // → the handle, or -1 when there is no graphics subsystem or the file did not load.
    int32_t load(const std::string& path)
    {
        release();
        m_path = path;
        gfxSpriteFactory* sprites = factory();
        handle = sprites ? sprites->acquire(path.c_str()) : -1;
        return handle;
    }
    // One more reference for a holder that lets go of it itself, as the
    // program's resource tables do; → the handle, or -1.
    int32_t share() const
    {
        gfxSpriteFactory* sprites = factory();
        return (sprites && handle != -1) ? sprites->acquire(m_path.c_str()) : -1;
    }
    void release()
    {
        if (handle != -1)
            if (gfxSpriteFactory* sprites = factory())
                sprites->release(handle);
        handle = -1;
    }
    // The loaded sprite, null once released.
    gfxSprite* sprite() const
    {
        gfxSpriteFactory* sprites = factory();
        return (sprites && handle != -1) ? sprites->get(handle) : nullptr;
    }

    int32_t handle = -1;

private:
    std::string m_path;

    static gfxSpriteFactory* factory()
    {
        gfxSubsystem* gfx = gfxSubsystem::s_instance();
        return gfx ? gfx->spriteFactory() : nullptr;
    }
};

// A sprite file of one animation on a white image, written and loaded by
// load(): sub-animations of whole-image frames of the given size, the first
// one "Base"; once it has glyphs it is a font instead, each character a
// slice of a 64-wide image as wide as its advance.
class tsSpriteSheet {
public:
    tsSpriteSheet(float width, float height, int frameCount = 1) : m_size {width, height}
    {
        addSubAnim("Base", frameCount);
    }
    void addSubAnim(const std::string& name, int frameCount) { m_subs.emplace_back(name, frameCount); }
    void addGlyph(char c, float advance) { m_glyphs.emplace_back(c, advance); }

    // Writes name.tga and name.spr into the folder and loads the sprite; → its handle, or -1.
    int32_t load(const std::string& folder, const std::string& name)
    {
        const bool font = !m_glyphs.empty();
        const int width = font ? 64 : static_cast<int>(m_size[0]);
        const std::string image =
            tsWriteArt(folder + "/" + name + ".tga", tsWhiteTga(width, static_cast<int>(m_size[1])));
        std::string subs;
        if (font) {
            float left = 0.0f;
            for (const auto& glyph : m_glyphs) {
                const float right = left + glyph.second / static_cast<float>(width);
                subs += tsSpriteGroup(
                    "SubAnim Char \"" + std::string(1, glyph.first) + "\"", tsSpriteFrame(0, left, 0, right, 1));
                left = right;
            }
        } else {
            for (const auto& sub : m_subs) {
                std::string frames;
                for (int i = 0; i < sub.second; ++i)
                    frames += tsSpriteFrame(0, 0, 0, 1, 1);
                subs += tsSpriteGroup("SubAnim " + sub.first, frames);
            }
        }
        const std::string file = tsWriteArt(
            folder + "/" + name + ".spr", "Material_0 = ~" + image + "\n" + tsSpriteGroup("Anim Main", subs));
        return art.load(file);
    }

    tsSpriteArt art;

private:
    float m_size[2];
    std::vector<std::pair<std::string, int>> m_subs;
    std::vector<std::pair<char, float>> m_glyphs;
};
