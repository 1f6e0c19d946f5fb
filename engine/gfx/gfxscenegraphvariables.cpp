/*
 * Keeps the named variables of scene nodes and ties them to the constants of the nodes' shaders.
 * Variables come from a fixed pool and hang on their node in a list from oldest to newest. Each
 * shader reference has a table with one slot per constant, pointing at the description that
 * supplies it; where several variables match, the newest holds the slot. rebindVariables builds
 * these tables, and until it has run a variable is stored but bound to nothing. For render targets
 * it also makes the sampler variables through which one target's shader reaches another's texture.
 */
#include <strings.h>

#include <cstring>

#include "engine/gfx/gfxresource.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

// Shader variables: named values on render nodes, bound to the constants of
// the nodes' shaders. A shader without a constant table (every fixed-function
// driver) binds nothing, so its variables keep constant -1.

namespace {

// The casts to gfxShadedNodeDesc below rest on this test: descriptions from GFX_NODE_SPRITE
// upwards begin with the two shader references.
bool isShaded(const gfxSceneNode* node)
{
    return node->type >= GFX_NODE_SPRITE && node->desc;
}

bool isTarget(const gfxSceneNode* node)
{
    return node && node->type == GFX_NODE_RENDER_TARGET && node->desc;
}

const gfxShader* shaderOf(const gfxShaderRef* ref)
{
    if (!ref->shader)
        return nullptr;
    const int type = ref->shader->getType();
    if (type != GFX_RESOURCE_VERTEX_SHADER && type != GFX_RESOURCE_PIXEL_SHADER)
        return nullptr;
    return static_cast<const gfxShader*>(ref->shader);
}

// Both sampler kinds name a texture, so they match each other.
bool sameType(uint32_t a, uint32_t b)
{
    const auto sampler = [](uint32_t t) { return t == GFX_VARIABLE_SAMPLER || t == GFX_VARIABLE_TARGET_SAMPLER; };
    return a == b || (sampler(a) && sampler(b));
}

// → the index of the shader's first constant the variable binds to, or -1.
int32_t matchConstant(const gfxShaderRef* ref, const gfxSceneVariableDesc* desc)
{
    const gfxShader* shader = shaderOf(ref);
    // Without a table there is no slot to fill, so even a matching name gives -1. The result
    // counts constants, not registers: a match on the second constant gives 1 whatever its
    // register.
    if (!shader || !ref->bindings || !desc)
        return -1;
    const gfxShaderConstant* constants = shader->getConstants();
    const int32_t count = shader->getConstantCount();
    for (int32_t i = 0; constants && i < count; ++i) {
        const gfxShaderConstant& c = constants[i];
        if (sameType(c.type, desc->type) && c.registerIndex == desc->reg && c.name && desc->name &&
            strcasecmp(c.name, desc->name) == 0)
            return i;
    }
    return -1;
}

}  // namespace

// Releases only the table, not the descriptions its slots point at. Indices stored in the
// variables stay as they were and must be computed again for a new table.
void gfxFreeShaderBindings(gfxShaderRef* ref)
{
    if (ref->bindings)
        memFree(MEM_GFX3D_SUBSYSTEM, ref->bindings);
    ref->bindings = nullptr;
}

void gfxSceneGraph::bindToShaders(gfxSceneVariableNode* variable)
{
    variable->vertexConstant = variable->pixelConstant = -1;
    gfxSceneNode* node = variable->node;
    if (!isShaded(node))
        return;
    gfxShadedNodeDesc* desc = static_cast<gfxShadedNodeDesc*>(node->desc);
    // The slot is overwritten whoever holds it, so the variable bound last wins. The shadowed one
    // keeps its index, which is how removeVariable finds it again.
    variable->vertexConstant = matchConstant(&desc->vertexShader, variable->desc);
    if (variable->vertexConstant != -1)
        desc->vertexShader.bindings[variable->vertexConstant] = variable->desc;
    variable->pixelConstant = matchConstant(&desc->pixelShader, variable->desc);
    if (variable->pixelConstant != -1)
        desc->pixelShader.bindings[variable->pixelConstant] = variable->desc;
}

// The description is kept by pointer and must live as long as the variable. If bit 0 of its flags
// is set, removeVariable frees it with memFree; when -1 is returned here it still belongs to the
// caller.
int32_t gfxSceneGraph::addVariable(int32_t nodeId, gfxSceneVariableDesc* desc)
{
    gfxSceneNode* node = liveNode(nodeId);
    if (!node || !desc)
        return -1;
    gfxSceneVariableNode* variable = m_freeVariables;
    if (!variable) {
        logError("gfxSceneGraph::_allocVariableNode(): Out of variable nodes.\f");
        return -1;
    }
    m_freeVariables = variable->older;
    variable->desc = desc;
    variable->node = node;
    variable->newer = nullptr;
    variable->older = node->newestVariable;
    if (node->newestVariable)
        node->newestVariable->newer = variable;
    else
        node->oldestVariable = variable;
    node->newestVariable = variable;
    bindToShaders(variable);
    return variable->id;
}

void gfxSceneGraph::removeVariable(int32_t id)
{
    // A pool slot is in use exactly while its desc is set, so an id that was already removed is
    // ignored.
    if (id < 0 || id >= MAX_VARIABLES || !m_variables[id].desc)
        return;
    gfxSceneVariableNode* variable = &m_variables[id];
    gfxSceneNode* node = variable->node;
    // Unlinked before the search below, so that the variable cannot be picked as its own
    // successor.
    if (variable->newer)
        variable->newer->older = variable->older;
    else
        node->newestVariable = variable->older;
    if (variable->older)
        variable->older->newer = variable->newer;
    else
        node->oldestVariable = variable->newer;

    // A slot this variable held goes to the newest remaining variable bound
    // to the same constant, so a shadowed value shows again.
    if (isShaded(node)) {
        gfxShadedNodeDesc* desc = static_cast<gfxShadedNodeDesc*>(node->desc);
        const int32_t constants[2] = {variable->vertexConstant, variable->pixelConstant};
        gfxShaderRef* refs[2] = {&desc->vertexShader, &desc->pixelShader};
        for (int kind = 0; kind < 2; ++kind) {
            const int32_t c = constants[kind];
            if (c == -1 || !refs[kind]->bindings || refs[kind]->bindings[c] != variable->desc)
                continue;
            refs[kind]->bindings[c] = nullptr;
            // The walk does not stop at a match, so the newest one wins. If A and then B bind to
            // constant 2, the slot holds B: removing B hands it to A, while removing A finds B
            // there and leaves it.
            for (gfxSceneVariableNode* other = node->oldestVariable; other; other = other->newer)
                if ((kind == 0 ? other->vertexConstant : other->pixelConstant) == c)
                    refs[kind]->bindings[c] = other->desc;
        }
    }

    if (variable->desc->flags & 1)
        memFree(MEM_GFX3D_SUBSYSTEM, variable->desc);
    variable->desc = nullptr;
    variable->node = nullptr;
    variable->newer = nullptr;
    variable->vertexConstant = variable->pixelConstant = -1;
    variable->older = m_freeVariables;
    m_freeVariables = variable;
}

void gfxSceneGraph::removeVariables(gfxSceneNode* node)
{
    // removeVariable moves newestVariable on to the next older variable, which is what ends this
    // loop.
    while (node->newestVariable)
        removeVariable(node->newestVariable->id);
}

void gfxSceneGraph::rebindVariables(int32_t id, int recursive)
{
    gfxSceneNode* node = liveNode(id);
    if (!node || !isShaded(node))
        return;
    gfxShadedNodeDesc* desc = static_cast<gfxShadedNodeDesc*>(node->desc);
    bindShader(node, &desc->vertexShader);
    bindShader(node, &desc->pixelShader);
    if (recursive != 1)
        return;
    // The walk ends at a child that is not shaded, and nothing beneath that child is rebound.
    for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
        rebindVariables(child->id, 1);
}

// Searches depth first, a node before its children, and the first match wins. It gives the
// description and not the texture, so a texture made again later is still reached through the same
// pointer.
gfxRenderTargetDesc* gfxSceneGraph::s_findRenderTargetSampler_r(const gfxSceneNode* node, const char* name)
{
    if (!isTarget(node) || !name)
        return nullptr;
    gfxRenderTargetDesc* desc = static_cast<gfxRenderTargetDesc*>(node->desc);
    if (desc->name && strcasecmp(desc->name, name) == 0) {
        if (desc->texture == -1)
            logWarning("gfxSceneGraph::s_findRenderTargetSampler_r( ^B%s^^ ): Invalid sampler id.\f", name);
        return desc;
    }
    for (const gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
        if (child->type == GFX_NODE_RENDER_TARGET)
            if (gfxRenderTargetDesc* found = s_findRenderTargetSampler_r(child, name))
                return found;
    return nullptr;
}

void gfxSceneGraph::bindShader(gfxSceneNode* node, gfxShaderRef* ref)
{
    const gfxShader* shader = shaderOf(ref);
    if (!shader)
        return;
    // Sampler variables made for the last binding are made again below.
    for (gfxSceneVariableNode* v = node->oldestVariable; v;) {
        // Read first, because removeVariable clears the link.
        gfxSceneVariableNode* newer = v->newer;
        if (v->desc->flags & 1)
            removeVariable(v->id);
        v = newer;
    }

    // The old table is freed only now: removeVariable above gives slots back through it, using the
    // stored indices.
    gfxFreeShaderBindings(ref);
    memset(ref->samplerMarks, 0, sizeof(ref->samplerMarks));
    const int32_t count = shader->getConstantCount();
    const gfxShaderConstant* constants = shader->getConstants();
    if (count > 0) {
        const size_t bytes = sizeof(gfxSceneVariableDesc*) * static_cast<size_t>(count);
        ref->bindings = static_cast<gfxSceneVariableDesc**>(memAlloc(MEM_GFX3D_SUBSYSTEM, bytes));
        memset(ref->bindings, 0, bytes);
    }

    for (int32_t i = 0; constants && i < count; ++i) {
        const gfxShaderConstant& c = constants[i];
        if (c.type != GFX_VARIABLE_SAMPLER)
            continue;
        // There are four marks, so a sampler on a higher register is bound without one. Marks are
        // set for every shaded node, but variables are made only for targets.
        if (c.registerIndex >= 0 && c.registerIndex < 4)
            ref->samplerMarks[c.registerIndex] = 1;
        if (!isTarget(node))
            continue;
        gfxSceneVariableDesc* sampler =
            static_cast<gfxSceneVariableDesc*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxSceneVariableDesc)));
        memset(sampler, 0, sizeof(*sampler));
        sampler->type = GFX_VARIABLE_TARGET_SAMPLER;
        sampler->name = c.name;
        sampler->reg = c.registerIndex;
        sampler->flags = 1;
        // With targets nested as A > B > C, "PreviousStep" in C's shader means B, while another
        // name is searched for from A downwards.
        if (isTarget(node->parent) && c.name && strcasecmp(c.name, "PreviousStep") == 0) {
            sampler->value = node->parent->desc;
        } else {
            // Names resolve within the chain of nested targets this one belongs to.
            const gfxSceneNode* outer = node;
            while (isTarget(outer->parent))
                outer = outer->parent;
            sampler->value = s_findRenderTargetSampler_r(outer, c.name);
        }
        if (addVariable(node->id, sampler) == -1)
            memFree(MEM_GFX3D_SUBSYSTEM, sampler);
    }

    const bool vertex = ref == &static_cast<gfxShadedNodeDesc*>(node->desc)->vertexShader;
    // Indices from the old table mean nothing in the new one, so every variable is matched again,
    // oldest first to let the newest keep a shared slot.
    for (gfxSceneVariableNode* v = node->oldestVariable; v; v = v->newer) {
        const int32_t c = matchConstant(ref, v->desc);
        (vertex ? v->vertexConstant : v->pixelConstant) = c;
        if (c != -1)
            ref->bindings[c] = v->desc;
    }
}
