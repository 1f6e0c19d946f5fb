/*
 * Supplies the engine with its OpenGL ES 1 graphics objects through a table of functions.
 * gfxDriverOGL_ES1_install registers the table, and callers then get renderers, resources and
 * geometry as base class pointers without naming the concrete classes.
 */
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxresource.h"
#include "engine/gfx_gles1/gfxbufferindex_ogl_es1.h"
#include "engine/gfx_gles1/gfxbuffervertex_ogl_va.h"
#include "engine/gfx_gles1/gfxdevicelist_ogl_es1.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/gfxrenderer_ogl_es1_ios.h"
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"
#include "engine/platform/memorymanager.h"

namespace {

int initialize()
{
    int32_t* resolution = gfxGetPrefs().resolution;
    // A -1 in either direction replaces both values, so a width is not kept without its height.
    if (resolution[0] == -1 || resolution[1] == -1) {
        resolution[0] = gfxGetPrefs().defaultResolution[0];
        resolution[1] = gfxGetPrefs().defaultResolution[1];
    }
    return 1;
}

gfxDeviceList* createDeviceList()
{
    return memNew(MEM_GFX3D_SUBSYSTEM, gfxDeviceListOGL_ES1)();
}

gfxRenderer* createRenderer()
{
    return memNew(MEM_GFX3D_SUBSYSTEM, gfxRendererOGL_ES1_iOS)();
}

gfxResource* createResource(int type)
{
    switch (type) {
    case GFX_RESOURCE_VERTEX_BUFFER: return memNew(MEM_GFX3D_SUBSYSTEM, gfxBufferVertex_OGL_VA)();
    case GFX_RESOURCE_INDEX_BUFFER: return memNew(MEM_GFX3D_SUBSYSTEM, gfxBufferIndex_OGL_ES1)();
    // gfxGeometryDynamic_OGL_ES1::draw casts batch textures to this class without a check, so
    // textures must be made as this type.
    case GFX_RESOURCE_TEXTURE: return memNew(MEM_GFX3D_SUBSYSTEM, gfxTexture2d_OGL_ES1)();
    default: return nullptr;  // no shaders in the fixed-function pipeline
    }
}

// z is negated: the view looks down the negative z axis.
const float* getProjectionTemplate()
{
    // An identity matrix except for element 10, which turns a z of 5 into -5. It is static because
    // callers receive a pointer to it.
    static const float kTemplate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    return kTemplate;
}

gfxGeometryDynamic* createDynamicGeometry(gfxRenderer* renderer)
{
    return memNew(MEM_MAIN, gfxGeometryDynamic_OGL_ES1)(renderer);
}

int getDefaultDetailLevel()
{
    return 5;
}

// The initialisers are positional and must follow the member order of gfxDriverEntryPoints.
const gfxDriverEntryPoints kEntries = {initialize, createDeviceList, createRenderer, createResource,
    getProjectionTemplate, createDynamicGeometry, getDefaultDetailLevel};

}  // namespace

const gfxDriverEntryPoints& gfxDriverOGL_ES1_entries()
{
    return kEntries;
}

void gfxDriverOGL_ES1_install()
{
    // The table is handed over by address; it has static storage and so outlives the call.
    gfxDriverModule::s_setPlatformDriver(&kEntries);
}
