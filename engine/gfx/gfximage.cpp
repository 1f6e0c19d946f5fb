/*
 * Turns an image name into decoded pixels. Setup builds a linked list from file extensions to
 * codec modules; a load settles on one path, or works through a series of candidates, reads the
 * whole file into the image's byte buffer and passes those bytes to the module matching the
 * extension. Colour and alpha parts take the same route one after the other and share that buffer,
 * so its contents last only for one decode. The list has to be set up before loading, because an
 * extension without a module ends in failure.
 */
#include "engine/gfx/gfximage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

gfxImage::gfxImage() : m_registrations(nullptr) { }

gfxImage::~gfxImage()
{
    // The node is unlinked before it is freed, since its next pointer cannot be read afterwards.
    while (m_registrations) {
        Registration* r = m_registrations;
        m_registrations = r->next;
        memDelete(MEM_GFX3D_SUBSYSTEM, r->module);
        memFree(MEM_GFX3D_SUBSYSTEM, r->extension);
        memFree(MEM_GFX3D_SUBSYSTEM, r);
    }
}

void gfxImage::_register(const char* extension, const char* module, gfxImageLoadEntry load, gfxImageSaveEntry save)
{
    Registration* r = static_cast<Registration*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(Registration)));
    const size_t length = strlen(extension) + 1;
    // The extension is copied, so the caller's string need not outlive the call.
    r->extension = static_cast<char*>(memAlloc(MEM_GFX3D_SUBSYSTEM, length));
    memcpy(r->extension, extension, length);
    r->module = memNew(MEM_GFX3D_SUBSYSTEM, gfxImageCodecModule)(module);
    r->module->loadEntry = load;
    r->module->saveEntry = save;
    r->next = m_registrations;
    m_registrations = r;
}

int gfxImage::initialize()
{
    _register("tga", "img_tga", gfxImage_loadTga, nullptr);
    _register("jpg", "img_jpg", gfxImage_loadJpg, gfxImage_saveJpg);
    _register("png", "img_png", gfxImage_loadPng, nullptr);
    _register("pvr", "img_pvr", ps_loadPvrImage, nullptr);
    return 1;
}

gfxImageCodecModule* gfxImage::findModule(const char* extension) const
{
    for (Registration* r = m_registrations; r; r = r->next)
        if (strcasecmp(r->extension, extension) == 0)
            return r->module;
    return nullptr;
}

// For "hero" this tries "hero.pvr" first and stops at the first file that decodes. A missing or
// undecodable candidate only moves the search on, though it may log an error on the way.
int gfxImage::_loadPart(gfxImageData* image, gfxImagePart* part, const char* name)
{
    if (!name)
        return 0;
    if (strchr(name, '.'))
        return _loadRawImage(image, part, name);
    char candidate[NAME_SIZE];
    for (Registration* r = m_registrations; r; r = r->next) {
        const int n = snprintf(candidate, sizeof(candidate), "%s.%s", name, r->extension);
        // A cut candidate would name some other file.
        if (n < 0 || n >= static_cast<int>(sizeof(candidate)))
            continue;
        if (_loadRawImage(image, part, candidate))
            return 1;
    }
    return 0;
}

int gfxImage::loadImage(gfxImageData* image, const char* name)
{
    // promoteToTexture takes a non-null alpha name as alpha being present, so the name left by an
    // earlier image must go. This also means loadAlpha has to come after loadImage.
    image->colour.name = nullptr;
    image->alpha.name = nullptr;
    const int result = _loadPart(image, &image->colour, name);
    // A failed load can still leave the last path tried here; the return value tells success, not
    // the name.
    image->name = image->colour.name;
    return result;
}

int gfxImage::loadAlpha(gfxImageData* image, const char* name)
{
    image->alpha.name = nullptr;
    const int result = _loadPart(image, &image->alpha, name);
    // _loadRawImage sets the name before it opens the file, so a failure would otherwise look like
    // loaded alpha.
    if (!result)
        image->alpha.name = nullptr;
    return result;
}

int gfxImage::_loadRawImage(gfxImageData* image, gfxImagePart* part, const char* path)
{
    const size_t length = strlen(path);
    if (length >= sizeof(part->path))
        return 0;
    // The path may be the part's own buffer, as when a part is reloaded by its name, so the copy
    // must tolerate overlap.
    memmove(part->path, path, length + 1);
    part->name = part->path;
    // A part that held another file must not keep its format.
    part->pitch = part->width = part->height = part->bitsPerPixel = 0;
    part->flags = 0;
    part->compressedFormat = GFX_COMPRESSED_NONE;

    const char* dot = strrchr(part->path, '.');
    if (!dot)
        return 0;

    File* file = File::open(part->path, "rb", 0);
    if (!file) {
        logError("gfxImage::_loadRawImage( ^B%s^^ ): File not found\f", part->path);
        return 0;
    }
    const long size = File::size(file);
    if (size < 0) {
        logError("gfxImage::_loadRawImage( ^B%s^^ ): File I/O Error\f", part->path);
        File::close(file);
        return 0;
    }
    unsigned char* bytes = image->fileBytes.reserve(static_cast<size_t>(size));
    if (!bytes) {
        logError("gfxImage::_loadRawImage( ^B%s^^ ): Memory Allocation Error\f", part->path);
        File::close(file);
        return 0;
    }
    if (File::read(bytes, 1, static_cast<size_t>(size), file) != size) {
        logError("gfxImage::_loadRawImage( ^B%s^^ ): File I/O Error\f", part->path);
        File::close(file);
        image->fileBytes.release();
        return 0;
    }
    File::close(file);

    int result = 0;
    gfxImageCodecModule* module = findModule(dot + 1);
    if (module && module->loadEntry)
        result = module->loadEntry(part, bytes, static_cast<size_t>(size));
    // The bytes go whether or not decoding worked, so a codec has to copy what it keeps.
    image->fileBytes.release();
    return result;
}
