/*
 * Converts between RGBA pixels in memory, PNG files and the pixels of the current GL framebuffer.
 * The two file functions check their input and own the open file, then pass it to a helper that
 * runs libpng and leaves the closing to them. Reading the framebuffer is independent of both and
 * fills a tightly packed picture, its rows width * 4 bytes apart, which suits the PNG writer. The
 * GL pack alignment stays at 1 afterwards.
 */
#include "platform/gl/pngfile.h"

#include <GLES/gl.h>
#include <png.h>

#include <cmath>
#include <cstdio>

namespace pg {

namespace {

// Closes the file on each early return; null stands for a file that did not open or is already
// closed.
struct FileCloser {
    std::FILE* file;
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

// Only plain data lives in these frames: a libpng error jumps out of them.
bool writeRows(std::FILE* file, png_bytep* rows, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the first pass; a later libpng error comes back here with a nonzero
    // value, so the structs are freed and false is returned. It must stand before the calls that
    // do I/O.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Screenshots are many and large; fast compression keeps frames short.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readRows(std::FILE* file, std::vector<uint8_t>* rgba, int* width, int* height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Whatever it holds, as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha only where the image has none, so that each row takes the w * 4 bytes
    // the buffer below is laid out for.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    rgba->assign(size_t(w) * h * 4, 0);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = rgba->data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace

bool writePng(const char* path, const uint8_t* rgba, int width, int height, int stride)
{
    if (!path || !rgba || width <= 0 || height <= 0)
        return false;
    FileCloser out {std::fopen(path, "wb")};
    if (!out.file)
        return false;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(rgba + size_t(y) * size_t(stride));
    if (!writeRows(out.file, rows.data(), width, height))
        return false;
    // Buffered bytes may reach the file only at fclose, so its result decides success. Clearing
    // the pointer then keeps FileCloser from closing the file twice.
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    return closed;
}

bool readPng(const char* path, std::vector<uint8_t>* rgba, int* width, int* height)
{
    FileCloser in {path ? std::fopen(path, "rb") : nullptr};
    if (!in.file)
        return false;
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof(signature), in.file) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0)
        return false;
    // readRows needs the stream at its start, since libpng reads the signature itself.
    std::rewind(in.file);
    return readRows(in.file, rgba, width, height);
}

void readFramebuffer(
    int x, int y, int width, int height, float degrees, std::vector<uint8_t>* rgba, int* outWidth, int* outHeight)
{
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 4u);
    // Rows must be exactly width * 4 bytes apart for the index arithmetic below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // Quarter turns clockwise, 0 to 3.
    const int turns = ((int(std::lround(degrees / 90.0f)) % 4) + 4) % 4;
    // The remainder above is made non-negative: -90 degrees gives -1, then 3, and 450 gives 5,
    // then 1. Odd turns swap the sides, so 640 x 480 comes out as 480 x 640.
    const int w = turns % 2 ? height : width;
    const int h = turns % 2 ? width : height;
    rgba->resize(raw.size());
    for (int oy = 0; oy < h; ++oy) {
        for (int ox = 0; ox < w; ++ox) {
            // (sx, sy) in the picture as drawn, top row first.
            int sx, sy;
            switch (turns) {
            case 1:
                sx = oy;
                sy = height - 1 - ox;
                break;
            case 2:
                sx = width - 1 - ox;
                sy = height - 1 - oy;
                break;
            case 3:
                sx = width - 1 - oy;
                sy = ox;
                break;
            default:
                sx = ox;
                sy = oy;
                break;
            }
            // glReadPixels delivers the bottom row first: with a height of 480, sy 0 is found in
            // raw row 479.
            const uint8_t* from = raw.data() + (size_t(height - 1 - sy) * size_t(width) + size_t(sx)) * 4u;
            uint8_t* to = rgba->data() + (size_t(oy) * size_t(w) + size_t(ox)) * 4u;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;  // a screenshot is opaque
        }
    }
    *outWidth = w;
    *outHeight = h;
}

}  // namespace pg
