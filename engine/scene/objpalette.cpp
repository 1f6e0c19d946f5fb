/*
 * Turns the first row of an image into float colours and samples them by a fraction. load decodes
 * the image, scales its bytes to 0..1 and stores three floats per pixel; getColour blends two
 * neighbouring entries. A count of 0 marks an empty palette.
 */
#include "engine/scene/objpalette.h"

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"

namespace {

const float BYTE_SCALE = 1.0f / 255.0f;

int loadImage(gfxImageData* image, const char* path)
{
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        if (gfxImage* loader = gfx->image())
            return loader->loadImage(image, path);
    // Without the graphics subsystem (tools, tests) a registry of our own serves.
    gfxImage loader;
    return loader.initialize() == 1 && loader.loadImage(image, path) == 1;
}

}  // namespace

objPalette::objPalette() : loaded(0), m_entries(nullptr), m_count(0)
{
    name[0] = 0;
}

objPalette::~objPalette()
{
    clear();
}

void objPalette::clear()
{
    memFree(MEM_OBJECT, m_entries);
    m_entries = nullptr;
    m_count = 0;
}

int objPalette::load(const char* path)
{
    // The old entries go first, so a failed load leaves the palette empty and getColour gives
    // black.
    clear();
    gfxImageData* image = memNew(MEM_TEMPORARY, gfxImageData)();
    if (!image)
        return 0;
    const int ok = path && loadImage(image, path) == 1;
    const gfxImagePart& part = image->colour;
    // Whole bytes per pixel: 24 bits give 3, and fewer than 8 bits give 0, which is refused below.
    const int32_t step = part.bitsPerPixel / 8;
    if (ok && part.width > 0 && step > 0 && part.pixels.data() &&
        part.pixels.capacity() >= static_cast<size_t>(part.width) * static_cast<size_t>(step)) {
        m_entries = static_cast<float*>(memAlloc(MEM_OBJECT, sizeof(float) * 3 * static_cast<size_t>(part.width)));
        m_count = part.width;
        const unsigned char* pixel = part.pixels.data();
        for (int32_t i = 0; i < m_count; ++i, pixel += step) {
            float* rgb = m_entries + 3 * i;
            if (step == 1) {
                rgb[0] = rgb[1] = rgb[2] = pixel[0] * BYTE_SCALE;
            } else {
                rgb[0] = pixel[0] * BYTE_SCALE;
                rgb[1] = pixel[1] * BYTE_SCALE;
                // A two-byte pixel has no third byte, so its second one serves for blue as well.
                rgb[2] = pixel[step > 2 ? 2 : 1] * BYTE_SCALE;
            }
        }
    }
    memDelete(MEM_TEMPORARY, image);
    return m_count > 0 ? 1 : 0;
}

void objPalette::getColour(float t, float* rgb) const
{
    if (m_count <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const float x = t * static_cast<float>(m_count);
    int32_t i = static_cast<int32_t>(x);
    int32_t j;
    // With 4 entries, t = -0.5 gives x = -2, so entries 0 and 1 are used with f = -2, which
    // extends their slope backwards.
    if (i < 0) {
        i = 0;
        j = m_count == 1 ? 0 : 1;
    } else {
        // With 4 entries, t = 0.375 gives x = 1.5, an even blend of entries 1 and 2. At t = 1 both
        // indices are 3, and since the two weights add up to 1 the last entry comes out unchanged.
        i = i < m_count - 1 ? i : m_count - 1;
        j = i + 1 < m_count ? i + 1 : m_count - 1;
    }
    const float f = x - static_cast<float>(i);
    for (int c = 0; c < 3; ++c)
        rgb[c] = f * m_entries[3 * j + c] + (1.0f - f) * m_entries[3 * i + c];
}
