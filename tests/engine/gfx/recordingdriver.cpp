#include "tests/engine/gfx/recordingdriver.h"

#include <cstdio>

#include "engine/gfx/gfxrendercontrol.h"
#include "engine/platform/memorymanager.h"

namespace {

int entryInitialize()
{
    RecordingDriver::get().record("initialize");
    return RecordingDriver::get().initializeResult;
}

gfxDeviceList* entryCreateDeviceList()
{
    RecordingDriver::get().record("createDeviceList");
    if (RecordingDriver::get().deviceListNull)
        return nullptr;
    return memNew(MEM_GFX3D_SUBSYSTEM, RecordingDeviceList)();
}

gfxRenderer* entryCreateRenderer()
{
    RecordingDriver::get().record("createRenderer");
    if (RecordingDriver::get().rendererNull)
        return nullptr;
    return memNew(MEM_GFX3D_SUBSYSTEM, RecordingRenderer)();
}

gfxResource* entryCreateResource(int type)
{
    RecordingDriver::get().record("createResource " + std::to_string(type));
    return nullptr;
}

const float* entryProjectionTemplate()
{
    static const float kTemplate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    return kTemplate;
}

gfxGeometryDynamic* entryCreateGeometry(gfxRenderer* renderer)
{
    return memNew(MEM_MAIN, RecordingGeometry)(renderer);
}

int entryDetailLevel()
{
    return 5;
}

const gfxDriverEntryPoints kEntries = {entryInitialize,         entryCreateDeviceList, entryCreateRenderer,
                                       entryCreateResource,     entryProjectionTemplate, entryCreateGeometry,
                                       entryDetailLevel};

std::string rendererName(const gfxRenderer* renderer)
{
    return renderer && renderer->name()[0] ? renderer->name() : "?";
}

}  // namespace

RecordingDriver& RecordingDriver::get()
{
    static RecordingDriver s_driver;
    return s_driver;
}

void RecordingDriver::install()
{
    RecordingDriver& driver = get();
    const int renderers = driver.liveRenderers, geometries = driver.liveGeometries;
    driver = RecordingDriver();
    driver.liveRenderers = renderers;
    driver.liveGeometries = geometries;
    gfxDriverModule::s_setPlatformDriver(&kEntries);
}

const gfxDriverEntryPoints& RecordingDriver::entries()
{
    return kEntries;
}

std::string RecordingDriver::nameOf(const void* desc) const
{
    auto it = names.find(desc);
    return it == names.end() ? "?" : it->second;
}

std::vector<std::string> RecordingDriver::callsWith(const std::string& text) const
{
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.find(text) != std::string::npos)
            out.push_back(call);
    return out;
}

void RecordingRenderer::setClearColor(const float* rgb)
{
    (void)rgb;
    RecordingDriver::get().record(rendererName(this) + " clear");
}

void RecordingRenderer::endRenderTarget()
{
    RecordingDriver::get().record(rendererName(this) + " endTarget");
}

int RecordingRenderer::setViewport(const float* size, const float* rect, float nearZ, float farZ)
{
    char text[128];
    std::snprintf(text, sizeof(text), " viewport %g %g", size[0], size[1]);
    RecordingDriver::get().record(rendererName(this) + text);
    return gfxRenderer::setViewport(size, rect, nearZ, farZ);
}

void RecordingRenderer::present(gfxRenderStats* stats)
{
    stats->triangles += 2;
    RecordingDriver::get().record(rendererName(this) + " present");
}

int RecordingRenderer::beginFrame()
{
    RecordingDriver::get().record(rendererName(this) + " beginFrame");
    return RecordingDriver::get().beginFrameResult;
}

int RecordingGeometry::flush()
{
    RecordingDriver::get().record("flush");
    return 1;
}

void RecordingGeometry::drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
                                         gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
{
    (void)transform, (void)viewportRect, (void)vertexShader, (void)pixelShader;
    RecordingDriver::get().record("targetQuad " + std::to_string(quadParameter));
}

void RecordingGeometry::draw(const char* what, const void* desc)
{
    RecordingDriver& driver = RecordingDriver::get();
    driver.record(std::string("draw ") + what + " " + driver.nameOf(desc) + (renderer()->viewportTop() ? " [vp]" : ""));
}

void RecordingDeviceList::releaseDevice(int device, gfxRenderControl* control)
{
    (void)control;
    RecordingDriver::get().record("releaseDevice " + std::to_string(device));
}
