/*
 * Builds image files in memory and writes them to a throwaway folder, so the image tests need no
 * binary files of their own. TGA and PVR headers are put together byte by byte, which lets a test
 * make broken ones, while PNG and JPEG data comes from libpng and libjpeg. Each builder returns a
 * Bytes buffer that a test can alter, save with writeFile or hand straight to a decoder. The last
 * two helpers turn a gfxImagePart into plain pixels and back.
 */
#pragma once

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/gfx/gfximagedata.h"

typedef std::vector<unsigned char> Bytes;

// A fresh folder under the temporary folder, removed with everything in it.
class ImageDir {
public:
    ImageDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; m_path stays empty if it fails.
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-gfx-XXXXXX").string();
        m_path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~ImageDir()
    {
        // The overload taking an error code does not report file system errors by throwing, and an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector may have a null data pointer, so nothing is written for it.
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

// Gives an empty buffer both for an empty file and for one that cannot be opened.
inline Bytes readFile(const std::string& path)
{
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    // An int, since a char could not tell the byte 0xFF from EOF.
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back(static_cast<unsigned char>(c));
    fclose(f);
    return out;
}

// Low byte first, as TGA and PVR store numbers: 300 becomes 0x2C 0x01. Higher bits are dropped.
inline void putU16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

inline void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back((v >> (8 * i)) & 0xFF);
}

// An 18-byte TGA header followed by the image id, colour map and data.
struct Tga {
    // The defaults describe a 1 x 1 uncompressed true-colour image with no data yet. Nothing
    // compares data with the size given, so a test can leave it short on purpose.
    int type = 2;
    int width = 1;
    int height = 1;
    int depth = 24;
    int descriptor = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapBits = 0;
    Bytes id;
    Bytes map;
    Bytes data;

    Bytes bytes() const
    {
        Bytes b;
        b.push_back(static_cast<unsigned char>(id.size()));
        // The colour map flag follows mapBits and not the map's contents, so a test that wants a
        // map must set mapBits as well.
        b.push_back(mapBits ? 1 : 0);
        b.push_back(static_cast<unsigned char>(type));
        putU16(b, mapFirst);
        putU16(b, mapLength);
        b.push_back(static_cast<unsigned char>(mapBits));
        // These two are the image origin, left at 0, 0.
        putU16(b, 0);
        putU16(b, 0);
        putU16(b, width);
        putU16(b, height);
        b.push_back(static_cast<unsigned char>(depth));
        b.push_back(static_cast<unsigned char>(descriptor));
        b.insert(b.end(), id.begin(), id.end());
        b.insert(b.end(), map.begin(), map.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

inline void pngWriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must exist although it does nothing: given a null flush function, libpng may fall back to its
// own, which treats the io pointer as a FILE, and here that pointer is a Bytes.
inline void pngFlushNothing(png_structp) { }

// Encodes rows (tightly packed, libpng's own row layout) with libpng.
inline Bytes makePng(int width, int height, int colourType, int bitDepth, const Bytes& rows, bool interlace = false,
    const Bytes& palette = Bytes())
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so rows it refuses end in an empty result and
    // not in a crash.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, pngWriteToVector, pngFlushNothing);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    // Takes whole triples and ignores leftover bytes: 7 bytes give two colours.
    for (size_t i = 0; i + 2 < palette.size(); i += 3)
        colours.push_back(png_color {palette[i], palette[i + 1], palette[i + 2]});
    if (!colours.empty())
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    // The row length comes from libpng, since rows of low bit depths are packed: 5 texels of 1 bit
    // take one byte. The caller's rows must hold height times this many bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> pointers(height);
    for (int y = 0; y < height; ++y)
        pointers[y] = const_cast<png_bytep>(rows.data() + y * rowBytes);
    // Writing all rows in one call lets libpng run the passes of an interlaced image itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Rewrites a chunk's CRC after the test changed its bytes.
inline void fixPngCrc(Bytes& png, size_t chunkStart)
{
    // chunkStart is the offset of the chunk's length field, which PNG stores high byte first.
    const uint32_t length = uint32_t(png[chunkStart]) << 24 | uint32_t(png[chunkStart + 1]) << 16 |
        uint32_t(png[chunkStart + 2]) << 8 | png[chunkStart + 3];
    // The CRC covers the chunk's type and data but not its length, hence the start 4 bytes in and
    // the 4 extra bytes.
    const uLong crc = crc32(0, png.data() + chunkStart + 4, length + 4);
    // Length and type take 8 bytes before the data. For a 13-byte IHDR at offset 8 the CRC
    // therefore starts at 29.
    const size_t at = chunkStart + 8 + length;
    for (int i = 0; i < 4; ++i)
        png[at + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

// Encodes pixels (1 or 3 components) with libjpeg at quality 100.
inline Bytes makeJpeg(int width, int height, int components, const Bytes& pixels)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler is set before the compressor is created, because creation itself can
    // report an error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows one with malloc; the caller owns it and frees
    // it below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing flushes the last bytes and settles buffer and size, so the copy must wait until
    // after it.
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// A PVR version 2 header and data bytes 0, 1, 2, ...
inline Bytes makePvr(uint32_t width, uint32_t height, uint32_t mipmaps, int format, bool alpha, size_t dataBytes)
{
    Bytes b;
    // Eleven numbers, the four magic bytes and one more number make 52 bytes. Height comes before
    // width, at offsets 4 and 8; the mip count is at 12, the format at 16 and the magic at 44.
    putU32(b, 52);
    putU32(b, height);
    putU32(b, width);
    putU32(b, mipmaps);
    putU32(b, 0x8000u | uint32_t(format));
    putU32(b, static_cast<uint32_t>(dataBytes));
    putU32(b, format == 0x18 ? 2 : 4);
    putU32(b, 0);
    putU32(b, 0);
    putU32(b, 0);
    putU32(b, alpha ? 1 : 0);
    b.insert(b.end(), {'P', 'V', 'R', '!'});
    putU32(b, 1);
    // Byte i is i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on, with 253 followed by 4. Neighbouring
    // bytes differ, so shifted data does not compare equal.
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<unsigned char>(i * 7 + 1));
    return b;
}

// The part's pixels, rows packed without padding.
inline Bytes partPixels(const gfxImagePart& part)
{
    Bytes out;
    // Counts the texels alone while the source advances by pitch: a 5-texel row of 24 bits gives
    // 15 bytes even where the pitch is 16.
    const size_t rowBytes = size_t(part.width) * size_t(part.bitsPerPixel) / 8;
    for (int y = 0; y < part.height; ++y) {
        const unsigned char* row = part.pixels.data() + size_t(y) * part.pitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

// Fills a part as a decoder would.
inline void setPart(
    gfxImagePart& part, const char* name, int width, int height, int bpp, const Bytes& pixels, uint8_t flags = 0)
{
    snprintf(part.path, sizeof(part.path), "%s", name);
    // The name points into the part's own path buffer, so it holds only as long as the part does.
    part.name = part.path;
    part.width = width;
    part.height = height;
    part.bitsPerPixel = bpp;
    part.pitch = width * bpp / 8;
    part.flags = flags;
    part.compressedFormat = 0;
    // Copies what the caller passed without checking it against height * pitch; the two have to
    // agree.
    memcpy(part.pixels.reserve(pixels.size()), pixels.data(), pixels.size());
}
