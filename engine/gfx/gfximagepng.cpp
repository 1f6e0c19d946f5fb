// PNG glue of the module "img_png", over libpng.
#include <png.h>

#include <cstring>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// Deflate never packs more than 1032 bytes into one, so image data larger
// than that many times the file is a damaged header.
const uint64_t kMaxDeflateRatio = 1032;

// One decode's state, so two threads may decode at once.
struct PngSource {
    const unsigned char* bytes;
    size_t count;
    size_t position;
    int failed;
    png_bytep* rows;
};

void pngError(png_structp png, png_const_charp message)
{
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    logError("gfxImage_loadFromMemory( ^BPNG^^ ): ^R%s^^\f", message);
    source->failed = 1;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message)
{
    logWarning("gfxImage_loadFromMemory( ^BPNG^^ ): ^Y%s^^\f", message);
}

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    const size_t left = source->count - source->position;
    // libpng cannot take a short read: it would decode whatever its buffer held.
    if (length > left)
        png_error(png, "unexpected end-of-file");
    memcpy(out, source->bytes + source->position, length);
    source->position += length;
}

// Only plain C data lives here: a libpng error jumps back into this frame.
int decode(gfxImagePart* part, PngSource* source)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, pngError, pngWarning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, source, pngRead);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t pitch = png_get_rowbytes(png, info);
    const int depth = png_get_channels(png, info) * png_get_bit_depth(png, info);
    if (width > png_uint_32(GFX_IMAGE_MAX_DIMENSION) || height > png_uint_32(GFX_IMAGE_MAX_DIMENSION))
        png_error(png, "image too large");
    if ((uint64_t(pitch) + 1) * height > kMaxDeflateRatio * source->count)
        png_error(png, "image data larger than the file holds");

    // Rows of under 8 bits a pixel round up to whole bytes, so the buffer is
    // sized by row bytes, not by width x height x depth / 8.
    unsigned char* pixels = part->pixels.reserve(pitch * height);
    // libpng leaves the padding bits at the end of a row as it found them;
    // rows of whole bytes it writes through.
    if (uint64_t(width) * uint64_t(depth) % 8 != 0)
        memset(pixels, 0, pitch * height);
    source->rows = static_cast<png_bytep*>(memAlloc(MEM_TEMPORARY, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y)
        source->rows[y] = pixels + size_t(y) * pitch;
    png_read_image(png, source->rows);
    png_read_end(png, info);

    part->pitch = int32_t(pitch);
    part->width = int32_t(width);
    part->height = int32_t(height);
    part->bitsPerPixel = depth;
    const bool gray = png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY;
    part->flags = gray ? (part->flags | gfxImagePart::FLAG_GRAYSCALE) : (part->flags & ~gfxImagePart::FLAG_GRAYSCALE);
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

}  // namespace

int gfxImage_loadPng(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    PngSource source = {bytes, count, 0, 0, nullptr};
    const int result = decode(part, &source);
    if (source.rows)
        memFree(MEM_TEMPORARY, source.rows);
    return result && !source.failed;
}
