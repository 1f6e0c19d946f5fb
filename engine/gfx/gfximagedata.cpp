/*
 * Starts image records out empty, with no names, zero sizes and no levels, ready for a load.
 */
#include "engine/gfx/gfximagedata.h"

gfxImagePart::gfxImagePart()
    : name(nullptr), pitch(0), width(0), height(0), bitsPerPixel(0), flags(0), compressedFormat(0)
{
    path[0] = 0;
}

gfxImageData::gfxImageData()
    : name(nullptr),
      levelPitch(),
      levelWidth(),
      levelHeight(),
      bitsPerPixel(0),
      levelCount(0),
      flags(0),
      compressedFormat(0)
{
}
