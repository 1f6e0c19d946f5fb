/*
 * Gives each test a temporary directory, the file layer, a document cache and a recording graphics
 * driver, then either its own subsystems or those of an engine host. draw() renders a tree and
 * turns the driver's recorded calls into a line of names that a test can compare. TearDown() takes
 * the same branch as SetUp(), because with a host the two subsystem pointers are only borrowed.
 */
#include "tests/engine/ui/uifixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/scene/objsubsystem.h"
#include "tests/engine/ui/uienginehost.h"

objType tsPanel::s_type("tsPanel", &uiVisualWidget::s_type, objCreate<tsPanel>);

tsPanel::tsPanel()
{
    desc = gfxShadedNodeDesc();
    desc.type = GFX_NODE_LINES;
    desc.transform = m_worldMatrix;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
}

// getVisualClipRect() returns the pointer stored here, so it is null until the flags have been
// applied once.
void tsPanel::applySceneNodeFlags()
{
    uiVisualWidget::applySceneNodeFlags();
    clip = getClipRect();
}

objType tsRoot::s_type("tsRoot", &uiFrame::s_type, objCreate<tsRoot>);

void tsRoot::note(const char* what, uiWidget* widget)
{
    trace.push_back(std::string(what) + ":" + (widget ? widget->getName() : "?"));
}

// The request is recorded whether or not it is taken, as a copy of the four floats.
int tsRoot::revealRect(const float* rect)
{
    revealed.push_back(std::vector<float>(rect, rect + 4));
    return reveal ? 1 : 0;
}

std::string rectText(const float* r)
{
    // A float printed with %g needs at most 12 characters, so four with spaces and the terminator
    // take 52 of the 96.
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %g", r[0], r[1], r[2], r[3]);
    return text;
}

void UiTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ui-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    // The driver has to be installed before either branch below brings up graphics.
    RecordingDriver::install();
    RecordingDriver::get().shaders = true;
    if (m_host) {
        ASSERT_EQ(1, m_host->start(m_makeClient));
        m_objects = m_host->objects();
        m_gfx = m_host->graphics();
        return;
    }
    m_objects = memNew(MEM_OBJECT, objSubsystem)();
    ASSERT_EQ(1, m_objects->initialize());
    m_gfx = memNew(MEM_GFX3D_SUBSYSTEM, gfxSubsystem)();
    ASSERT_EQ(1, m_gfx->initialize());
}

void UiTest::TearDown()
{
    // Counted first, while the scene graph still exists. A test must have deleted its widgets by
    // now. If SetUp() stopped before graphics was made, the count is 0.
    EXPECT_EQ(0, liveNodes()) << "a render node outlived its widget";
    if (m_host) {
        m_host->stop();
    } else {
        if (m_gfx)
            m_gfx->shutdown();
        memDelete(MEM_GFX3D_SUBSYSTEM, m_gfx);
        if (m_objects)
            m_objects->shutdown();
        memDelete(MEM_OBJECT, m_objects);
    }
    m_gfx = nullptr;
    m_objects = nullptr;
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(m_dir, ec);
}

std::string UiTest::writeFile(const std::string& name, const std::string& text) const
{
    const std::string path = m_dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT_NE would not compile here, as it returns without a value. The path is returned even
    // when the file could not be opened.
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string UiTest::readFile(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        out.append(buf, n);
    fclose(f);
    return out;
}

Object* UiTest::load(const std::string& path)
{
    return Object::load(path.c_str(), nullptr, 0, nullptr);
}

namespace {

// The driver's names are keyed by the address of a panel's desc, so draw() enters them before it
// renders.
void nameNodes(const Object* object)
{
    if (object->getType()->isA(&tsPanel::s_type)) {
        const tsPanel* panel = static_cast<const tsPanel*>(object);
        RecordingDriver::get().names[&panel->desc] = panel->getName();
    }
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (n->child)
            nameNodes(n->child);
}

// Counts first, its later siblings and all their descendants: A with children B and C, followed by
// D, gives 4.
int countNodes(const gfxSceneNode* first)
{
    int count = 0;
    for (const gfxSceneNode* n = first; n; n = n->nextSibling)
        count += 1 + countNodes(n->firstChild);
    return count;
}

}  // namespace

std::string UiTest::draw(objScene* root)
{
    RecordingDriver& driver = RecordingDriver::get();
    nameNodes(root);
    driver.calls.clear();
    RecordingRenderer renderer;
    RecordingGeometry geometry(&renderer);
    m_gfx->sceneGraph()->render(root->getSceneNode(), &renderer, &geometry);
    std::string out;
    for (const std::string& call : driver.callsWith("draw ")) {
        // "draw " is 5 characters, so the search from 5 finds the space after the second word and
        // the rest is the name. In "draw x Panel" that space is at 6 and substr(7) gives "Panel".
        // Without such a space npos + 1 wraps to 0 and the whole call is kept.
        const std::string name = call.substr(call.find(' ', 5) + 1);
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// The root record itself is not counted, so an empty graph gives 0.
int UiTest::liveNodes() const
{
    return m_gfx && m_gfx->sceneGraph() ? countNodes(m_gfx->sceneGraph()->rootRecord()->firstChild) : 0;
}
