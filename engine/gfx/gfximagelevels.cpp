// Level preparation of gfxImage: promotion of the decoded parts to level 0
// and the mip chain.
#include <cstring>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfximagecodecs.h"
#include "engine/platform/log.h"

namespace {

bool isPowerOfTwo(int32_t v)
{
    // v & (v - 1) clears the lowest set bit: 64 & 63 is 0, but 96 & 95 leaves 64.
    return v > 0 && (v & (v - 1)) == 0;
}

// The part's buffer really holds height rows of width pixels at its pitch.
bool holdsPixels(const gfxImagePart& part)
{
    if (part.width < 1 || part.height < 1 || part.width > GFX_IMAGE_MAX_DIMENSION ||
        part.height > GFX_IMAGE_MAX_DIMENSION)
        return false;
    // Bounds the row by the pitch and the rows by the buffer; the 64-bit products cannot wrap on a
    // damaged size.
    const int64_t rowBytes = int64_t(part.width) * (part.bitsPerPixel / 8);
    return part.pitch >= rowBytes && int64_t(part.pitch) * part.height <= int64_t(part.pixels.capacity());
}

}  // namespace

int32_t gfxImage::nextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    // 100 gives 128. The loop stops at 1 << 30 because one more shift would not fit in int32_t, so
    // larger inputs also give 1 << 30.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

int gfxImage::bitLength(int32_t v)
{
    int n = 0;
    // The unsigned copy shifts in zeros, so the loop also ends for a negative value, after 32
    // steps.
    for (uint32_t u = static_cast<uint32_t>(v); u; u >>= 1)
        ++n;
    return n;
}

// Checks both parts, settles the texture size and only then writes to the level fields, so a
// refusal leaves an earlier level 0 as it was. The pixels are then either moved over whole or
// converted one texel at a time.
int gfxImage::promoteToTexture(gfxImageData* image, int swapRedBlue, int powerOfTwo, int square)
{
    const gfxImagePart& colour = image->colour;
    const gfxImagePart& alpha = image->alpha;
    const char* colourName = colour.name ? colour.name : "";
    const bool withAlpha = alpha.name != nullptr;
    int hasAlpha = 1;
    if (withAlpha) {
        if (alpha.bitsPerPixel != 8 || alpha.compressedFormat != GFX_COMPRESSED_NONE) {
            logError("gfxImage::promoteToTexture( ^B%s^^*^G%s^^ ): ^RAlpha is not an 8-bit image.^^\f", colourName,
                alpha.name);
            return 0;
        }
        // One pair of source coordinates indexes both parts in the copy below, so their sizes must
        // match.
        if (alpha.width != colour.width || alpha.height != colour.height) {
            logError("gfxImage::promoteToTexture( ^B%s^^*^G%s^^ ): ^RAlpha and RGB have different dimensions.^^\f",
                colourName, alpha.name);
            return 0;
        }
        hasAlpha = 1;
    }
    // Gray images become luminance textures: 8-bit gray, and the 16-bit
    // gray-and-alpha pixels of PNG files (which do not carry the gray flag).
    const bool luminance = colour.bitsPerPixel == 8 && (colour.flags & gfxImagePart::FLAG_GRAYSCALE);
    const bool luminanceAlpha = colour.bitsPerPixel == 16 && !(colour.flags & gfxImagePart::FLAG_GRAYSCALE);
    // Without a separate alpha part, the colour pixels themselves decide whether the texture has
    // alpha.
    if (!withAlpha)
        hasAlpha = colour.bitsPerPixel == 32 || luminanceAlpha;
    if (colour.bitsPerPixel != 24 && colour.bitsPerPixel != 32 && !luminance && !luminanceAlpha) {
        logError("gfxImage::promoteToTexture( ^B%s^^ ): ^RRGB should be 24 or 32 bit.^^\f", colourName);
        return 0;
    }
    // Compressed data, or a pitch and size the buffer does not hold, would
    // be read far past its end below.
    if (colour.compressedFormat != GFX_COMPRESSED_NONE || !holdsPixels(colour) || (withAlpha && !holdsPixels(alpha))) {
        logError("gfxImage::promoteToTexture( ^B%s^^ ): ^RNot a plain pixel image.^^\f", colourName);
        return 0;
    }

    int32_t width = colour.width;
    int32_t height = colour.height;
    // Each side is rounded up first and squared afterwards: 300x200 becomes 512x256, then 512x512.
    // With square alone it becomes 300x300, which is not a power of two.
    if (powerOfTwo) {
        if (!isPowerOfTwo(width))
            width = nextPowerOfTwo(width);
        if (!isPowerOfTwo(height))
            height = nextPowerOfTwo(height);
    }
    if (square)
        width = height = width > height ? width : height;
    const int outBytes = hasAlpha ? 4 : 3;
    // A 16384x4 image padded to a square with alpha would need 1 GB and is refused. 4096x4096 with
    // alpha is exactly 64 MB and passes, as only larger sizes fail.
    const int64_t textureBytes = int64_t(width) * height * outBytes;
    if (textureBytes > TEXTURE_BUDGET_BYTES) {
        logError("gfxImage::promoteToTexture( ^B%s^^ ): ^R%dx%d pixels make a %dx%d texture of %lld MB, over the "
                 "budget of %lld MB.^^\f",
            colourName, colour.width, colour.height, width, height, static_cast<long long>(textureBytes >> 20),
            static_cast<long long>(TEXTURE_BUDGET_BYTES >> 20));
        return 0;
    }

    // _generateMipmaps returns at once while the filled flag is set, so a reused record would keep
    // the mip levels of its previous image.
    image->flags &= ~(2 | gfxImageData::FLAG_LEVELS_FILLED);
    image->flags =
        hasAlpha ? (image->flags | gfxImageData::FLAG_HAS_ALPHA) : (image->flags & ~gfxImageData::FLAG_HAS_ALPHA);
    image->levelCount = 1;
    image->compressedFormat = GFX_COMPRESSED_NONE;

    image->bitsPerPixel = outBytes * 8;
    image->levelWidth[0] = width;
    image->levelHeight[0] = height;
    image->levelPitch[0] = width * outBytes;
    // Pixels already laid out as the texture wants them move over whole: a
    // copy would hold a background twice until the source is freed.
    const int inBytes = colour.bitsPerPixel / 8;
    // An equal pitch matters as much as equal sizes, since padded source rows would not match the
    // packed rows of the level.
    if (!withAlpha && !swapRedBlue && inBytes == outBytes && width == colour.width && height == colour.height &&
        colour.pitch == image->levelPitch[0]) {
        image->levels[0].swap(image->colour.pixels);
        // After the swap this frees the level's previous block. The colour part is now without
        // pixels, so promoting again needs a fresh load.
        image->colour.pixels.release();
        return 1;
    }
    unsigned char* out = image->levels[0].reserve(size_t(image->levelPitch[0]) * size_t(height));

    // Texels beyond the source repeat its last row and column: bilinear
    // filtering at the edge and the box-filtered mip levels then see the
    // image's own border, never unwritten memory.
    const bool grayAlpha = (alpha.flags & gfxImagePart::FLAG_GRAYSCALE) != 0;
    for (int32_t y = 0; y < height; ++y) {
        // A source of 3 rows padded to 4 reads row 2 again for y = 3; columns are clamped in the
        // same way.
        const int32_t sy = y < colour.height ? y : colour.height - 1;
        const unsigned char* src = colour.pixels.data() + size_t(sy) * colour.pitch;
        const unsigned char* srcAlpha = withAlpha ? alpha.pixels.data() + size_t(sy) * alpha.pitch : nullptr;
        unsigned char* dst = out + size_t(y) * image->levelPitch[0];
        for (int32_t x = 0; x < width; ++x, dst += outBytes) {
            const int32_t sx = x < colour.width ? x : colour.width - 1;
            const unsigned char* p = src + size_t(sx) * inBytes;
            // One- and two-byte pixels start with the gray value, which fills all three channels,
            // so swapping red and blue has no effect on them.
            if (inBytes <= 2) {
                dst[0] = dst[1] = dst[2] = p[0];
            } else {
                dst[0] = swapRedBlue ? p[2] : p[0];
                dst[1] = p[1];
                dst[2] = swapRedBlue ? p[0] : p[2];
            }
            if (outBytes == 4) {
                // Alpha within the colour pixels, p[3] or p[1], wins over a separate alpha part. A
                // separate part flagged as gray is used as it stands; without the flag its values
                // are inverted, so 0 becomes 255.
                if (inBytes == 4 || inBytes == 2)
                    dst[3] = p[inBytes - 1];
                else if (!withAlpha)
                    dst[3] = 255;
                else
                    dst[3] = grayAlpha ? srcAlpha[sx] : static_cast<unsigned char>(255 - srcAlpha[sx]);
            }
        }
    }
    return 1;
}

// Needs the level 0 that promoteToTexture makes. Without fill it only sizes and reserves the
// levels and leaves the filled flag clear, so a later call with fill still does the work.
int gfxImage::_generateMipmaps(gfxImageData* image, int fill)
{
    if (image->flags & gfxImageData::FLAG_LEVELS_FILLED)
        return 1;
    const char* name = image->name ? image->name : "";
    const int bytes = image->bitsPerPixel / 8;
    if (image->bitsPerPixel != 24 && image->bitsPerPixel != 32) {
        logError("gfxImage::_generateMipmaps( ^B%s^^ ): ^RUnsupported Image Depth^^\f", name);
        return 0;
    }
    const int32_t w0 = image->levelWidth[0];
    const int32_t h0 = image->levelHeight[0];
    // The filter below reads level 0 by these sizes, so they must fit the block it really owns.
    if (w0 < 0 || h0 < 0 || image->levelPitch[0] < w0 * bytes ||
        size_t(image->levelPitch[0]) * size_t(h0) > image->levels[0].capacity()) {
        logError("gfxImage::_generateMipmaps( ^B%s^^ ): ^RNo level 0 pixels^^\f", name);
        return 0;
    }
    // The longer side decides: 256x64 gives 9 levels, from 256 down to 1. A positive int32_t has
    // at most 31 binary digits, so the count fits MAX_LEVELS.
    image->levelCount = bitLength(w0 > h0 ? w0 : h0);

    for (int k = 1; k < image->levelCount; ++k) {
        const int32_t w = image->levelWidth[k - 1] / 2;
        const int32_t h = image->levelHeight[k - 1] / 2;
        // The shorter side stays at 1 once it gets there: 256x64 reaches 4x1 at level 6, then 2x1
        // and 1x1.
        image->levelWidth[k] = w > 0 ? w : 1;
        image->levelHeight[k] = h > 0 ? h : 1;
        image->levelPitch[k] = image->levelWidth[k] * bytes;
        // Every level is reserved before any is filtered, so running out of memory ends the call
        // with no level half filtered.
        if (!image->levels[k].reserve(size_t(image->levelPitch[k]) * size_t(image->levelHeight[k]))) {
            logError("gfxImage::_generateMipmaps( ^B%s^^ ): ^ROut of Memory^^\f", name);
            return 0;
        }
    }
    if (!fill)
        return 1;

    // Goes from large to small, because each level is averaged from the one just before it.
    for (int k = 1; k < image->levelCount; ++k) {
        const int32_t pw = image->levelWidth[k - 1];
        const int32_t ph = image->levelHeight[k - 1];
        const unsigned char* prev = image->levels[k - 1].data();
        unsigned char* out = image->levels[k].data();
        for (int32_t y = 0; y < image->levelHeight[k]; ++y) {
            // A previous level one texel high (or wide) is sampled twice.
            const int32_t y0 = 2 * y < ph ? 2 * y : ph - 1;
            const int32_t y1 = 2 * y + 1 < ph ? 2 * y + 1 : ph - 1;
            const unsigned char* r0 = prev + size_t(y0) * image->levelPitch[k - 1];
            const unsigned char* r1 = prev + size_t(y1) * image->levelPitch[k - 1];
            unsigned char* dst = out + size_t(y) * image->levelPitch[k];
            for (int32_t x = 0; x < image->levelWidth[k]; ++x) {
                // Offsets in bytes of the two source columns. With an odd width the last one drops
                // out: 5 texels become 2, and x = 1 reads columns 2 and 3.
                const int32_t x0 = (2 * x < pw ? 2 * x : pw - 1) * bytes;
                const int32_t x1 = (2 * x + 1 < pw ? 2 * x + 1 : pw - 1) * bytes;
                // Each channel is averaged on its own and rounded down: 10, 11, 11 and 11 add up
                // to 43 and give 10. The sum is an int of at most 1020, so it cannot overflow.
                for (int c = 0; c < bytes; ++c)
                    dst[x * bytes + c] =
                        static_cast<unsigned char>((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c]) >> 2);
            }
        }
    }
    // Set only once the whole chain is filled, since later calls trust it and return early.
    image->flags |= gfxImageData::FLAG_LEVELS_FILLED;
    return 1;
}
