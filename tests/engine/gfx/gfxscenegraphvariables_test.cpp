/*
 * Checks how the scene graph ties a node's variables to the constants its shaders declare. Shaders
 * with a made-up constant table are set on a node that already exists, and a rebind then fills the
 * binding slots that the tests read straight from the node's description. Adding and removing
 * variables must keep those slots current, and for render-target nodes the graph makes sampler
 * variables of its own that point at other targets by name. The graph works on the descriptions in
 * place, so they must keep their addresses while their nodes are in use.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/gfx/gfxresource.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// A programmable shader's constant table, as a driver with shaders gives it.
class TableShader : public gfxShader {
public:
    TableShader(int type, std::vector<gfxShaderConstant> constants)
        : m_type(type), m_constants(std::move(constants)) { }

    int getType() const override { return m_type; }
    // Does nothing, because the tests hold these shaders as local variables and no release may
    // delete them.
    void release(int) override { }
    int create(const void*) override { return 1; }
    const void* getDescription() const override { return nullptr; }
    int32_t getConstantCount() const override { return static_cast<int32_t>(m_constants.size()); }
    // Points into the vector, which stays unchanged after construction, so the pointer holds for
    // the shader's lifetime.
    const gfxShaderConstant* getConstants() const override { return m_constants.data(); }

private:
    int m_type;
    std::vector<gfxShaderConstant> m_constants;
};

class gfxSceneGraphVariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        graph = memNew(MEM_GFX3D_SUBSYSTEM, gfxSceneGraph)();
    }
    void TearDown() override { memDelete(MEM_GFX3D_SUBSYSTEM, graph); }

    // Puts shaders on a node that exists and binds them, as a driver with
    // shader resources would when the node is added.
    void shade(int32_t node, gfxShadedNodeDesc* desc, gfxShader* vertex, gfxShader* pixel)
    {
        // The pointers must be set before the rebind, which reads the constant tables through
        // them. Either may be null for a stage without a shader. The nodes are added with resource
        // -1 and so have nothing bound until this call.
        desc->vertexShader.shader = vertex;
        desc->pixelShader.shader = pixel;
        graph->rebindVariables(node, 0);
    }

    gfxRenderTargetDesc* target(const char* name, int32_t texture = 0)
    {
        // A deque leaves existing elements where they are when it grows at the end, so the
        // pointers given to the graph stay valid as more targets are added.
        gfxRenderTargetDesc* t = &targets.emplace_back();
        *t = gfxRenderTargetDesc();
        t->type = GFX_NODE_RENDER_TARGET;
        t->vertexShader.resource = t->pixelShader.resource = -1;
        t->name = name;
        t->texture = texture;
        return t;
    }

    // The sampler variable the scene graph made for a render-target node.
    const gfxSceneVariableDesc* madeSampler(int32_t node)
    {
        // Bit 0 of the flags tells variables made by the graph from those added by a test. Only
        // the newest variable is looked at, and null is returned if that one was added by hand.
        const gfxSceneVariableNode* v = graph->node(node)->newestVariable;
        return v && (v->desc->flags & 1) ? v->desc : nullptr;
    }

    gfxSceneGraph* graph = nullptr;
    std::deque<gfxRenderTargetDesc> targets;
};

TEST_F(gfxSceneGraphVariablesTest, VariablesBindToTheConstantOfTheirTypeRegisterAndName)
{
    TableShader vs(GFX_RESOURCE_VERTEX_SHADER, {{2, "Tint", 1}, {2, "Glow", 2}});
    TableShader ps(GFX_RESOURCE_PIXEL_SHADER, {{7, "Base", 0}, {2, "glow", 2}});
    gfxShadedNodeDesc desc {};
    desc.type = GFX_NODE_LINES;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    const int32_t node = graph->addNode(-1, -1, &desc);
    shade(node, &desc, &vs, &ps);
    ASSERT_NE(nullptr, desc.vertexShader.bindings);
    EXPECT_EQ(1, desc.pixelShader.samplerMarks[0]);

    struct Case {
        gfxSceneVariableDesc var;
        int32_t vertex, pixel;
    };
    // The expected numbers are positions in each shader's constant table, with -1 for no match.
    // "Tint" sits at position 0 although its register is 1. The list is complete before the loop
    // starts, because the graph keeps the address of each variable and a growing vector would move
    // them.
    std::vector<Case> cases = {
        {{2, "tint", 1, nullptr, 0}, 0, -1},  // name ignores case
        {{2, "Tint", 3, nullptr, 0}, -1, -1},  // register differs
        {{3, "Tint", 1, nullptr, 0}, -1, -1},  // type differs
        {{2, "GLOW", 2, nullptr, 0}, 1, 1},  // in both shaders
        {{10, "base", 0, nullptr, 0}, -1, 0},  // a target sampler matches a sampler
    };
    for (Case& c : cases) {
        const int32_t id = graph->addVariable(node, &c.var);
        ASSERT_NE(-1, id);
        const gfxSceneVariableNode* v = graph->node(node)->newestVariable;
        EXPECT_EQ(c.vertex, v->vertexConstant) << c.var.name << " " << c.var.reg;
        EXPECT_EQ(c.pixel, v->pixelConstant) << c.var.name << " " << c.var.reg;
        if (c.vertex != -1) {
            // The slot holds the address of the test's own description, not a copy.
            EXPECT_EQ(&c.var, desc.vertexShader.bindings[c.vertex]);
        }
        if (c.pixel != -1) {
            EXPECT_EQ(&c.var, desc.pixelShader.bindings[c.pixel]);
        }
    }
    graph->removeNode(node);
    // Removing the node also takes down its binding table and clears the pointer in the
    // description, which outlives the node.
    EXPECT_EQ(nullptr, desc.vertexShader.bindings);
}

TEST_F(gfxSceneGraphVariablesTest, RemovingAShadowingVariableHandsTheSlotBack)
{
    TableShader vs(GFX_RESOURCE_VERTEX_SHADER, {{2, "Tint", 1}});
    gfxShadedNodeDesc desc {};
    desc.type = GFX_NODE_LINES;
    desc.vertexShader.resource = desc.pixelShader.resource = -1;
    const int32_t node = graph->addNode(-1, -1, &desc);
    shade(node, &desc, &vs, nullptr);
    // Three equal descriptions that all match constant 0, so only their addresses tell which one
    // holds the slot.
    gfxSceneVariableDesc a {2, "Tint", 1, nullptr, 0}, b = a, c = a;
    const int32_t ia = graph->addVariable(node, &a);
    const int32_t ib = graph->addVariable(node, &b);
    const int32_t ic = graph->addVariable(node, &c);
    // The latest variable added wins the slot. Removing c must bring back b, the newest one left,
    // rather than a or nothing.
    EXPECT_EQ(&c, desc.vertexShader.bindings[0]);
    graph->removeVariable(ic);
    EXPECT_EQ(&b, desc.vertexShader.bindings[0]);
    graph->removeVariable(ia);  // not in the slot: the slot stays
    EXPECT_EQ(&b, desc.vertexShader.bindings[0]);
    graph->removeVariable(ib);
    // Variable a went earlier without touching the slot, so after b there is no match left to fall
    // back on.
    EXPECT_EQ(nullptr, desc.vertexShader.bindings[0]);
}

TEST_F(gfxSceneGraphVariablesTest, RenderTargetSamplersFindTheirTargetsByName)
{
    TableShader ps(GFX_RESOURCE_PIXEL_SHADER, {{7, "PreviousStep", 0}, {7, "Blur", 1}, {7, "Missing", 2}});
    gfxRenderTargetDesc* outer = target("Scene");
    // Texture -1 stands for a target whose texture does not exist yet; the lookup must still find
    // it.
    gfxRenderTargetDesc* blur = target("blur", -1);
    gfxRenderTargetDesc* inner = target("Final");
    const int32_t o = graph->addNode(-1, -1, outer);
    const int32_t b = graph->addNode(o, -1, blur);
    const int32_t i = graph->addNode(o, -1, inner);

    // The search starts at the outer target, goes down into its children and ignores letter case.
    EXPECT_EQ(blur, gfxSceneGraph::s_findRenderTargetSampler_r(graph->node(o), "BLUR"));
    EXPECT_EQ(nullptr, gfxSceneGraph::s_findRenderTargetSampler_r(graph->node(o), "Missing"));

    // Capturing starts after the direct lookups, so the warning checked below can only come from
    // the binding.
    LogCapture log;
    shade(i, inner, nullptr, &ps);
    // One variable per sampler constant, newest last; "PreviousStep" reads the parent target.
    std::vector<const gfxSceneVariableDesc*> made;
    for (const gfxSceneVariableNode* v = graph->node(i)->oldestVariable; v; v = v->newer)
        made.push_back(v->desc);
    ASSERT_EQ(3u, made.size());
    EXPECT_EQ(outer, made[0]->value);
    EXPECT_EQ(blur, made[1]->value);
    // A sampler whose name fits no target still gets its variable, with a null value.
    EXPECT_EQ(nullptr, made[2]->value);
    for (int k = 0; k < 3; ++k) {
        // The shader declares plain samplers of type 7, but the made variables carry the target
        // sampler type, which also matches them.
        EXPECT_EQ(static_cast<uint32_t>(GFX_VARIABLE_TARGET_SAMPLER), made[k]->type);
        EXPECT_EQ(made[k], inner->pixelShader.bindings[k]);
    }
    // The blur target has no texture yet: found all the same, with a warning.
    EXPECT_NE(std::string::npos, log.plain.find("s_findRenderTargetSampler_r( Blur ): Invalid sampler id."));

    // Binding again replaces the made variables rather than adding more.
    graph->rebindVariables(i, 0);
    int count = 0;
    for (const gfxSceneVariableNode* v = graph->node(i)->oldestVariable; v; v = v->newer)
        ++count;
    // Three, not six: the old ones were removed first.
    EXPECT_EQ(3, count);

    // At the top of a chain "PreviousStep" is looked up by name like any other.
    shade(o, outer, nullptr, &ps);
    // The outer target has no parent target to read and no target bears that name, so the value is
    // null although the variable itself was made.
    EXPECT_EQ(nullptr, graph->node(o)->oldestVariable->desc->value);
    EXPECT_NE(nullptr, madeSampler(o));
    (void)b;
}

TEST_F(gfxSceneGraphVariablesTest, ShadersWithoutConstantsBindNothing)
{
    RecordingShader fixed(GFX_RESOURCE_PIXEL_SHADER);
    gfxRenderTargetDesc* t = target("Scene");
    const int32_t node = graph->addNode(-1, -1, t);
    shade(node, t, nullptr, &fixed);
    // Names an existing target and has a sampler's type, but without a constant table there is
    // nothing to match, so no position is found and no binding table is set up.
    gfxSceneVariableDesc var {7, "Scene", 0, nullptr, 0};
    graph->addVariable(node, &var);
    EXPECT_EQ(-1, graph->node(node)->newestVariable->pixelConstant);
    EXPECT_EQ(nullptr, t->pixelShader.bindings);
    EXPECT_EQ(nullptr, madeSampler(node));
}

}  // namespace
