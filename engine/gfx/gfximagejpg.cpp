// JPEG glue of the module "img_jpg", over libjpeg.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// libjpeg's default error exit ends the process; ours logs and jumps back to
// the entry point. The jump target is per call, so decodes may overlap.
struct JpegError {
    // Must stay the first member: libjpeg only knows the address of pub, and jpegErrorExit casts
    // it back to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Replaces libjpeg's default, which prints to stderr. The encoder installs it too, so errors while
// saving carry the same prefix.
void jpegOutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    logError("gfxImage_loadFromMemory( ^BJPG^^ ): ^R%s^^\f", text);
}

// libjpeg relies on this function not returning. The jump lands in the setjmp of decode or encode,
// which destroys the libjpeg object and returns 0.
void jpegErrorExit(j_common_ptr cinfo)
{
    cinfo->err->output_message(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Recoverable damage: libjpeg goes on, and so do we, but it is logged.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are libjpeg's warnings about damaged data; zero and above are trace
    // messages.
    if (level >= 0)
        return;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    logWarning("gfxImage_loadFromMemory( ^BJPG^^ ): ^Y%s^^\f", text);
}

void setErrorHandler(j_common_ptr cinfo, JpegError* error)
{
    // jpeg_std_error fills in the whole table, so the replacements must follow it. All this comes
    // before the create call, which can itself report an error through err.
    cinfo->err = jpeg_std_error(&error->pub);
    error->pub.error_exit = jpegErrorExit;
    error->pub.output_message = jpegOutputMessage;
    error->pub.emit_message = jpegEmitMessage;
}

struct JpegSource {
    // First member for the same reason as in JpegError: the callbacks cast cinfo->src back to the
    // whole struct.
    jpeg_source_mgr pub;
    const unsigned char* bytes;
    size_t count;
    int handedOut;
};

// Serves as both init_source and term_source; the bytes belong to the caller, so there is nothing
// to open or close.
void sourceNothing(j_decompress_ptr) { }

// The whole file is handed out at the first request; a second one means the
// data ended early, and handing the file out again would feed its header
// into the middle of the scan.
boolean sourceFill(j_decompress_ptr cinfo)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
    if (source->handedOut || source->count == 0)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    source->handedOut = 1;
    source->pub.next_input_byte = source->bytes;
    source->pub.bytes_in_buffer = source->count;
    return TRUE;
}

// With 10 bytes left and 25 to skip, count drops to 15 and the refill raises the end-of-input
// error, so a skip past the end cannot loop forever.
void sourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (size_t(count) > src->bytes_in_buffer) {
        count -= long(src->bytes_in_buffer);
        src->fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

// Only plain C data lives here: a libjpeg error jumps back into this frame.
int decode(gfxImagePart* part, jpeg_decompress_struct* cinfo, JpegError* error, JpegSource* source)
{
    setErrorHandler(reinterpret_cast<j_common_ptr>(cinfo), error);
    // setjmp returns 0 on the direct call and 1 after an error. The part may then hold sizes or
    // rows of an unfinished image, so callers must go by the result.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    // Creating the object clears its fields except the error handler, so the source can only be
    // attached afterwards.
    jpeg_create_decompress(cinfo);
    source->pub.init_source = sourceNothing;
    source->pub.fill_input_buffer = sourceFill;
    source->pub.skip_input_data = sourceSkip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = sourceNothing;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    cinfo->src = &source->pub;

    jpeg_read_header(cinfo, TRUE);
    // Checked before decompression starts and the pixel buffer is sized. At the limit an RGB row
    // takes 16384 * 3 = 49152 bytes and the image 805306368, so the pitch stays well within 32
    // bits.
    if (cinfo->image_width > JDIMENSION(GFX_IMAGE_MAX_DIMENSION) ||
        cinfo->image_height > JDIMENSION(GFX_IMAGE_MAX_DIMENSION))
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, GFX_IMAGE_MAX_DIMENSION);
    // Only gray and RGB output have a place in a part.
    if (cinfo->out_color_space != JCS_GRAYSCALE && cinfo->out_color_space != JCS_RGB)
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    jpeg_start_decompress(cinfo);

    const int components = cinfo->output_components;
    // Rows are packed without padding: 100 RGB pixels give a pitch of 300.
    part->pitch = int32_t(cinfo->output_width) * components;
    part->width = int32_t(cinfo->output_width);
    part->height = int32_t(cinfo->output_height);
    const bool gray = cinfo->out_color_space == JCS_GRAYSCALE;
    part->bitsPerPixel = components * 8;
    part->flags = gray ? (part->flags | gfxImagePart::FLAG_GRAYSCALE) : (part->flags & ~gfxImagePart::FLAG_GRAYSCALE);
    unsigned char* pixels = part->pixels.reserve(size_t(part->pitch) * size_t(part->height));
    // libjpeg advances output_scanline with each row read, and row points straight at the row's
    // final place, so no second copy is needed.
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + size_t(cinfo->output_scanline) * size_t(part->pitch);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

// Writes through the engine's file layer.
struct JpegDestination {
    // First member, so that the callbacks can cast cinfo->dest back to the struct with the file
    // and buffer.
    jpeg_destination_mgr pub;
    File* file;
    JOCTET buffer[4096];
};

void destinationInit(j_compress_ptr cinfo)
{
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof(dest->buffer);
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says at that moment.
boolean destinationEmpty(j_compress_ptr cinfo)
{
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (File::write(dest->buffer, 1, sizeof(dest->buffer), dest->file) != int(sizeof(dest->buffer)))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof(dest->buffer);
    return TRUE;
}

// Called from jpeg_finish_compress for the remainder: with 1000 bytes still free, 3096 are
// written.
void destinationTerm(j_compress_ptr cinfo)
{
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    const size_t used = sizeof(dest->buffer) - dest->pub.free_in_buffer;
    if (used && File::write(dest->buffer, 1, used, dest->file) != int(used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

int encode(const gfxImagePart* part, jpeg_compress_struct* cinfo, JpegError* error, JpegDestination* dest)
{
    setErrorHandler(reinterpret_cast<j_common_ptr>(cinfo), error);
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(cinfo);
        return 0;
    }
    jpeg_create_compress(cinfo);
    dest->pub.init_destination = destinationInit;
    dest->pub.empty_output_buffer = destinationEmpty;
    dest->pub.term_destination = destinationTerm;
    cinfo->dest = &dest->pub;

    // Size, component count and colour space must be set before jpeg_set_defaults, which derives
    // the file's own colour space from them.
    cinfo->image_width = JDIMENSION(part->width);
    cinfo->image_height = JDIMENSION(part->height);
    if (part->bitsPerPixel == 8) {
        cinfo->input_components = 1;
        cinfo->in_color_space = JCS_GRAYSCALE;
    } else if (part->bitsPerPixel == 24) {
        cinfo->input_components = 3;
        cinfo->in_color_space = JCS_RGB;
    } else {
        // Four components in plain RGB are refused by libjpeg; the fourth
        // byte is skipped instead and the colour written.
        cinfo->input_components = 4;
#ifdef JCS_EXTENSIONS
        cinfo->in_color_space = JCS_EXT_RGBX;
#else
        cinfo->in_color_space = JCS_RGB;
#endif
    }
    jpeg_set_defaults(cinfo);
    // TRUE keeps the quantization tables within baseline JPEG limits.
    jpeg_set_quality(cinfo, 100, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // Rows are stepped by pitch, not by width, so padded rows are written correctly.
        JSAMPROW row = part->pixels.data() + size_t(cinfo->next_scanline) * size_t(part->pitch);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 1;
}

}  // namespace

int gfxImage_loadJpg(gfxImagePart* part, const unsigned char* bytes, size_t count)
{
    jpeg_decompress_struct cinfo;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if creation itself
    // fails.
    memset(&cinfo, 0, sizeof(cinfo));
    JpegError error;
    JpegSource source;
    memset(&source, 0, sizeof(source));
    source.bytes = bytes;
    source.count = count;
    return decode(part, &cinfo, &error, &source);
}

int gfxImage_saveJpg(gfxImagePart* part)
{
    const int bpp = part->bitsPerPixel;
    // Computed in 64 bits, so a large width cannot overflow before it is compared with the pitch.
    const int64_t rowBytes = int64_t(part->width) * (bpp / 8);
    if (!part->name || (bpp != 8 && bpp != 24 && bpp != 32) || part->compressedFormat != GFX_COMPRESSED_NONE ||
        part->width < 1 || part->height < 1 || part->pitch < rowBytes ||
        int64_t(part->pitch) * part->height > int64_t(part->pixels.capacity())) {
        logError("gfxImage_loadFromMemory( ^BJPG^^ ): ^R%s^^\f", "no image to save");
        return 0;
    }
    // Opening for writing empties an existing file, so the checks above come first and a refused
    // part leaves that file untouched.
    File* file = File::open(part->name, "wb", 0);
    if (!file)
        return 0;
    jpeg_compress_struct cinfo;
    memset(&cinfo, 0, sizeof(cinfo));
    JpegError error;
    JpegDestination* dest = memNew(MEM_GFX3D_IMAGE_LOADER, JpegDestination)();
    dest->file = file;
    // A libjpeg error unwinds no further than encode, so dest is deleted and the file closed on
    // both outcomes.
    const int result = encode(part, &cinfo, &error, dest);
    memDelete(MEM_GFX3D_IMAGE_LOADER, dest);
    // Buffered data may only reach the disk on closing, so a failed close makes the save fail as
    // well.
    if (File::close(file) != 0)
        return 0;
    return result;
}
