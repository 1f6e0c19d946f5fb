// Image files (TGA, PNG, JPEG, PVR; the first byte picks the reader) decoded
// and prepared as a texture with its levels, as the renderer asks for them.
#include <cstdlib>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfximagecodecs.h"
#include "fuzz/common/fuzztarget.h"
#include "tests/engine/gfx/imagefixture.h"

namespace {

typedef int (*LoadEntry)(gfxImagePart*, const unsigned char*, size_t);
const LoadEntry kReaders[] = {gfxImage_loadTga, gfxImage_loadPng, gfxImage_loadJpg, gfxImage_loadPvr};

std::string seed(int reader, const Bytes& file)
{
    return std::string(1, char(reader)) + std::string(file.begin(), file.end());
}

Bytes gradient(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(i * 7 + i / 13);
    return out;
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    Tga raw;
    raw.width = 3;
    raw.height = 2;
    raw.data = gradient(18);
    raw.id = {'x'};
    Tga rle;
    rle.type = 10;
    rle.width = 4;
    rle.height = 2;
    rle.depth = 32;
    rle.data = {0x83, 1, 2, 3, 4, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Tga mapped;
    mapped.type = 1;
    mapped.depth = 8;
    mapped.mapBits = 24;
    mapped.mapLength = 2;
    mapped.map = {1, 2, 3, 4, 5, 6};
    mapped.data = {1};
    seeds.push_back({"raw.tga", seed(0, raw.bytes())});
    seeds.push_back({"rle.tga", seed(0, rle.bytes())});
    seeds.push_back({"mapped.tga", seed(0, mapped.bytes())});
    seeds.push_back({"rgb.png", seed(1, makePng(12, 8, PNG_COLOR_TYPE_RGB, 8, gradient(12 * 8 * 3)))});
    seeds.push_back(
        {"rgba-interlaced.png", seed(1, makePng(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, gradient(9 * 9 * 4), true))});
    seeds.push_back({"palette.png",
        seed(1,
            makePng(
                8, 2, PNG_COLOR_TYPE_PALETTE, 2, Bytes(4, 0x1b), false, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}))});
    seeds.push_back({"rgb.jpg", seed(2, makeJpeg(16, 8, 3, gradient(16 * 8 * 3)))});
    seeds.push_back({"gray.jpg", seed(2, makeJpeg(17, 14, 1, gradient(17 * 14)))});
    seeds.push_back({"pvrtc4.pvr", seed(3, makePvr(16, 16, 1, 0x19, false, 160))});
    seeds.push_back({"pvrtc2.pvr", seed(3, makePvr(8, 8, 0, 0x18, true, 32))});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    gfxImageData image;
    if (!kReaders[data[0] % 4](&image.colour, data + 1, size - 1))
        return 0;
    image.name = image.colour.name;
    const int options = data[0] >> 2;
    if (gfxImage::promoteToTexture(&image, options & 1, (options >> 1) & 1, (options >> 2) & 1))
        gfxImage::_generateMipmaps(&image, 1);
    return 0;
}
