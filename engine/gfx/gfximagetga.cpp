// TGA decoder of the module "img_tga".
#include <cstring>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/platform/log.h"

namespace {

// Decodes TGA files, raw or run-length packed, into rows stored top first with channels in red,
// green, blue, alpha order. decode() walks the file in order: header, skipped bytes, colour map,
// then pixels. PixelFormat converts one pixel and RowWriter decides where it lands, so both
// packings share the same conversion and row order. Colour-mapped pixels stay one-byte indices,
// with the converted map stored beside them. Inner steps return 0 or an error code, which the
// entry point logs and turns into the 1 or 0 its callers get.
enum {
    TGA_HEADER_SIZE = 18,
    TGA_BAD_HEADER = 1,
    TGA_EOF = 4,
    TGA_NO_DATA = 5,
    TGA_GRAY_COLOURMAP = 6,
    TGA_BAD_MAP_ENTRY = 7,
    TGA_UNKNOWN_TYPE = 10,
    TGA_ZERO_SIZE = 11,
    TGA_OUT_OF_MEMORY = 12
};

// The TGA_ codes index this table, so its order must match their values; a code outside it gets
// the general text.
const char* tgaErrorText(int code)
{
    static const char* const texts[] = {
        "no error",
        "bad image header",
        "unknown error",
        "bad format argument",
        "unexpected end-of-file",
        "image contains no data",
        "found colormap for a grayscale image",
        "unsupported colormap entry size",
        "bad colormap",
        "cannot read from file",
        "unknown image type",
        "image has size 0 width or height (or both)",
        "out of memory",
    };
    return code >= 0 && code < int(sizeof(texts) / sizeof(texts[0])) ? texts[code] : "unknown error";
}

int tgaFail(int code)
{
    logError("gfxImage_loadFromMemory( ^BTGA^^ ): ^R%s^^\f", tgaErrorText(code));
    return 0;
}

unsigned readU16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

// 5-5-5 keeps the top five bits of each channel, as the file stores them.
void expand555(unsigned v, unsigned char* out)
{
    // Bits 10 to 14 are red, 5 to 9 green and 0 to 4 blue. The mask drops bit 15, and full
    // intensity comes out as 248: 0x7C00 gives 248, 0, 0.
    out[0] = static_cast<unsigned char>((v >> 7) & 0xF8);
    out[1] = static_cast<unsigned char>((v >> 2) & 0xF8);
    out[2] = static_cast<unsigned char>((v << 3) & 0xF8);
}

// One file pixel to red-green-blue(-alpha) order.
struct PixelFormat {
    int inBytes;
    int outBytes;
    int alphaBits;

    void convert(const unsigned char* in, unsigned char* out) const
    {
        switch (inBytes) {
        case 1: out[0] = in[0]; break;
        case 2: {
            const unsigned v = readU16(in);
            // 4-4-4-4 pixels hold alpha in the top four bits, and each value keeps the high half
            // of its byte: 0xF840 gives red 0x80, green 0x40, blue 0 and alpha 0xF0.
            if (alphaBits == 4) {
                out[0] = static_cast<unsigned char>((v >> 4) & 0xF0);
                out[1] = static_cast<unsigned char>(v & 0xF0);
                out[2] = static_cast<unsigned char>((v << 4) & 0xF0);
                out[3] = static_cast<unsigned char>((v >> 8) & 0xF0);
            } else {
                expand555(v, out);
                // Descriptors naming no usable alpha bits give opaque pixels.
                if (outBytes == 4)
                    out[3] = 255;
            }
            break;
        }
        case 3:
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            break;
        // Reached with four bytes only, since decode() refuses other sizes before any pixel is
        // converted.
        default:
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
            break;
        }
    }
};

// Writes pixels in file order into rows stored top first.
struct RowWriter {
    unsigned char* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int outBytes;
    bool topFirst;
    // Pixels handed out so far; it gives the next position and also ends the run-length loop.
    size_t written;

    // Must be called at most width x height times, with a width above 0. For a 4 x 3 image stored
    // bottom first, written 9 is file row 2, column 1, which lands in row 0.
    unsigned char* next()
    {
        const int32_t fileRow = int32_t(written / size_t(width));
        const int32_t column = int32_t(written % size_t(width));
        const int32_t row = topFirst ? fileRow : height - 1 - fileRow;
        ++written;
        return pixels + size_t(row) * size_t(pitch) + size_t(column) * size_t(outBytes);
    }
};

int readColourMap(gfxImagePart* part, const unsigned char* header, const unsigned char* map, size_t available)
{
    const int entryBits = header[7];
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
        return TGA_BAD_MAP_ENTRY;
    const unsigned first = readU16(header + 3);
    const unsigned length = readU16(header + 5);
    // Rounds up to whole bytes, so 15-bit entries take two bytes just as 16-bit ones do.
    const size_t inBytes = size_t(entryBits + 7) / 8;
    const size_t outBytes = entryBits == 32 ? 4 : 3;
    // Tested before the buffer is reserved, so a map longer than the file is refused without
    // allocating for it.
    if (size_t(length) * inBytes > available)
        return TGA_EOF;
    if (length == 0)
        return 0;
    // The file's entries begin at index first, and slots below it are kept so that slot numbers
    // equal map indices. With first 16 and 240 entries of 24 bits, 256 x 3 = 768 bytes are
    // reserved.
    unsigned char* out = part->colourMap.reserve((size_t(first) + length) * outBytes);
    if (!out)
        return TGA_OUT_OF_MEMORY;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char* in = map + i * inBytes;
        unsigned char* o = out + (size_t(first) + i) * outBytes;
        if (inBytes == 2) {
            expand555(readU16(in), o);
        } else {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (outBytes == 4)
                o[3] = in[3];
        }
    }
    return 0;
}

// Expands packets until the image is full; bytes left over after that are ignored. Returns TGA_EOF
// if the data ends first, with the pixels before that already written.
int decodeRunLength(RowWriter& out, const PixelFormat& format, const unsigned char* data, size_t available)
{
    const size_t total = size_t(out.width) * size_t(out.height);
    size_t at = 0;
    while (out.written < total) {
        if (at >= available)
            return TGA_EOF;
        const unsigned char packet = data[at++];
        // The low seven bits hold the length less one and the top bit marks a repeat: 0x83 is one
        // stored pixel used four times, 0x03 four stored pixels.
        const size_t count = size_t(packet & 0x7F) + 1;
        const bool repeat = (packet & 0x80) != 0;
        const size_t needed = (repeat ? 1 : count) * size_t(format.inBytes);
        // at never exceeds available here, so the subtraction cannot wrap.
        if (needed > available - at)
            return TGA_EOF;
        // A packet running past the last pixel ends the image.
        for (size_t i = 0; i < count && out.written < total; ++i)
            format.convert(data + at + (repeat ? 0 : i * format.inBytes), out.next());
        at += needed;
    }
    return 0;
}

int decode(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    if (count < TGA_HEADER_SIZE)
        return TGA_BAD_HEADER;
    const unsigned char* header = bytes;
    // The first header byte gives the length of a field between header and colour map, which is
    // skipped. The check below keeps count - at from wrapping.
    size_t at = TGA_HEADER_SIZE + header[0];
    if (count < at)
        return TGA_EOF;
    const int type = header[2];
    if (type == 0)
        return TGA_NO_DATA;
    const bool grayscale = type == 3 || type == 11;

    if (header[1]) {
        if (grayscale)
            return TGA_GRAY_COLOURMAP;
        const int code = readColourMap(part, header, bytes + at, count - at);
        if (code)
            return code;
        // readColourMap() has already shown that these bytes are present, so at still lies within
        // the file.
        at += size_t(readU16(header + 5)) * size_t((header[7] + 7) / 8);
    }

    PixelFormat format;
    // A depth of 0 is taken as one byte a pixel; 15 bits round up to two bytes.
    format.inBytes = header[16] ? (header[16] + 7) / 8 : 1;
    format.alphaBits = header[17] & 0x0F;
    switch (format.inBytes) {
    case 1: format.outBytes = 1; break;
    // Two-byte pixels with one alpha bit lose it and become three bytes. Other alpha counts give
    // four, where only a count of 4 takes alpha from the file.
    case 2: format.outBytes = format.alphaBits == 1 ? 3 : 4; break;
    case 3: format.outBytes = 3; break;
    case 4: format.outBytes = 4; break;
    default: return TGA_UNKNOWN_TYPE;
    }
    // The packed types are the raw ones plus 8, so 2 and 10 differ only in packing.
    const bool raw = type >= 1 && type <= 3;
    const bool runLength = type >= 9 && type <= 11;
    if (!raw && !runLength)
        return TGA_UNKNOWN_TYPE;

    const int32_t width = int32_t(readU16(header + 12));
    const int32_t height = int32_t(readU16(header + 14));
    if (width == 0 || height == 0)
        return TGA_ZERO_SIZE;
    // Checked before anything is allocated: a damaged header must not size
    // the buffer. A run-length packet gives at most 128 pixels a byte.
    const size_t pixelCount = size_t(width) * size_t(height);
    const size_t available = count - at;
    // Raw data must be there in full, while packed data gets only an upper bound: 100 bytes can
    // pass for 12800 pixels at most. decodeRunLength() finds the shortages this lets through.
    if (raw ? pixelCount * size_t(format.inBytes) > available : pixelCount > available * 128)
        return TGA_EOF;
    if (width > GFX_IMAGE_MAX_DIMENSION || height > GFX_IMAGE_MAX_DIMENSION)
        return TGA_OUT_OF_MEMORY;

    part->pitch = width * format.outBytes;
    part->width = width;
    part->height = height;
    part->bitsPerPixel = format.outBytes * 8;
    part->flags =
        grayscale ? (part->flags | gfxImagePart::FLAG_GRAYSCALE) : (part->flags & ~gfxImagePart::FLAG_GRAYSCALE);
    unsigned char* pixels = part->pixels.reserve(pixelCount * size_t(format.outBytes));
    if (!pixels)
        return TGA_OUT_OF_MEMORY;

    // Bit 0x20 of the descriptor says the file's first row is the top one; without it RowWriter
    // fills the rows from the bottom up.
    RowWriter out = {pixels, width, height, part->pitch, format.outBytes, (header[17] & 0x20) != 0, 0};
    if (runLength)
        return decodeRunLength(out, format, bytes + at, available);
    for (size_t i = 0; i < pixelCount; ++i)
        format.convert(bytes + at + i * size_t(format.inBytes), out.next());
    return 0;
}

}  // namespace

int gfxImage_loadTga(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    const int code = decode(part, bytes, count);
    // Success is 0 inside decode() but 1 for the caller, so the result is turned round here.
    return code ? tgaFail(code) : 1;
}
