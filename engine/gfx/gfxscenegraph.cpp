/*
 * Hands out render nodes by id from a fixed pool, links them as siblings under a parent and takes
 * them back. Adding a node checks the parent and sibling ids, takes a record from the free list,
 * links it, picks its draw callback by type and then resolves its shaders. A flags word of -1
 * doubles as the free marker, so lookups by id go through liveNode. The description stays with the
 * caller and must outlive the node, because removing a shaded node still reads it.
 */
#include "engine/gfx/gfxscenegraph.h"

#include <cstring>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// Callers cast the description to gfxShadedNodeDesc on the strength of this test, so a new node
// type without shaders has to be numbered below GFX_NODE_SPRITE.
bool isShaded(const gfxSceneNode* node)
{
    return node->type >= GFX_NODE_SPRITE && node->desc;
}

}  // namespace

gfxSceneGraph::gfxSceneGraph()
    : clearColour {0.0f, 0.0f, 0.0f, 1.0f},
      clearDepth(1.0f),
      clearStencil(0),
      m_freeNodes(nullptr),
      m_root(),
      m_freeEntries(nullptr),
      m_listHead(nullptr),
      m_listTail(nullptr),
      m_freeVariables(nullptr),
      m_renderer(nullptr)
{
    // The pools are filled from the top down, so the free lists pop in ascending order: the first
    // node added gets id 0, the next id 1. m_root lies outside the pool and has no id that callers
    // can pass.
    for (int i = MAX_NODES - 1; i >= 0; --i) {
        m_nodes[i] = gfxSceneNode();
        m_nodes[i].id = i;
        m_nodes[i].flags = -1;
        m_nodes[i].nextSibling = m_freeNodes;
        m_freeNodes = &m_nodes[i];
    }
    for (int i = MAX_RENDER_ENTRIES - 1; i >= 0; --i) {
        m_entries[i] = gfxRenderListEntry();
        m_entries[i].next = m_freeEntries;
        m_freeEntries = &m_entries[i];
    }
    for (int i = MAX_VARIABLES - 1; i >= 0; --i) {
        m_variables[i] = gfxSceneVariableNode();
        m_variables[i].id = i;
        m_variables[i].vertexConstant = m_variables[i].pixelConstant = -1;
        m_variables[i].older = m_freeVariables;
        m_freeVariables = &m_variables[i];
    }
}

// An absent subsystem or factory gives null just as handle -1 does, so callers need a single test.
gfxSprite* gfxSceneGraph::s_resolveSprite(int32_t handle)
{
    if (handle == -1)
        return nullptr;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxSpriteFactory* sprites = gfx ? gfx->spriteFactory() : nullptr;
    return sprites ? sprites->get(handle) : nullptr;
}

// Ids outside the pool or of free records name nothing.
gfxSceneNode* gfxSceneGraph::liveNode(int32_t id)
{
    // The range test has to come first, as it guards the array read. An id is a plain index: one
    // kept after its node was removed names whichever node takes the record next.
    if (id < 0 || id >= MAX_NODES || m_nodes[id].flags == -1)
        return nullptr;
    return &m_nodes[id];
}

const gfxSceneNode* gfxSceneGraph::node(int32_t id) const
{
    return const_cast<gfxSceneGraph*>(this)->liveNode(id);
}

gfxSceneNode* gfxSceneGraph::_allocSceneNode()
{
    gfxSceneNode* node = m_freeNodes;
    if (!node) {
        logError("gfxSceneGraph::_allocSceneNode(): Out of scene nodes.\f");
        return nullptr;
    }
    // The free list runs through nextSibling, so its head is moved on before the record is
    // cleared. The cleared flags are 0, not -1, which already makes the record live.
    m_freeNodes = node->nextSibling;
    const int32_t id = node->id;
    *node = gfxSceneNode();
    node->id = id;
    return node;
}

// The record goes to the front of the free list, so its id is the next one handed out: remove node
// 7, add another node, and that one is 7 again. The node must be unlinked by now, since clearing
// drops its sibling links.
void gfxSceneGraph::freeNode(gfxSceneNode* node)
{
    const int32_t id = node->id;
    *node = gfxSceneNode();
    node->id = id;
    node->flags = -1;
    node->nextSibling = m_freeNodes;
    m_freeNodes = node;
}

// Expects a freshly cleared record: the sibling links not written here are taken to be null
// already.
void gfxSceneGraph::linkNode(gfxSceneNode* node, gfxSceneNode* parent, gfxSceneNode* after)
{
    node->parent = parent;
    // The parent given as its own predecessor means the place before the first child.
    if (after == parent) {
        node->nextSibling = parent->firstChild;
        if (parent->firstChild)
            parent->firstChild->prevSibling = node;
        else
            parent->lastChild = node;
        parent->firstChild = node;
    } else if (after) {
        node->prevSibling = after;
        node->nextSibling = after->nextSibling;
        if (after->nextSibling)
            after->nextSibling->prevSibling = node;
        else
            parent->lastChild = node;
        after->nextSibling = node;
    } else {
        node->prevSibling = parent->lastChild;
        if (parent->lastChild)
            parent->lastChild->nextSibling = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
    }
}

// The node keeps its own children, so a whole subtree comes loose at once. A node without a parent
// was cut loose earlier, and unlinking it again does nothing.
void gfxSceneGraph::unlinkNode(gfxSceneNode* node)
{
    gfxSceneNode* parent = node->parent;
    if (!parent)
        return;
    if (node->prevSibling)
        node->prevSibling->nextSibling = node->nextSibling;
    else
        parent->firstChild = node->nextSibling;
    if (node->nextSibling)
        node->nextSibling->prevSibling = node->prevSibling;
    else
        parent->lastChild = node->prevSibling;
    node->parent = node->prevSibling = node->nextSibling = nullptr;
}

void gfxSceneGraph::setCallback(gfxSceneNode* node)
{
    // Indexed by node type, so the order must follow the type numbers: 2 is the viewport, 3 and 4
    // share the sprite callback. Types with a null entry, or past the end, get no callback.
    static const gfxRenderCallback kCallbacks[] = {
        nullptr,
        nullptr,
        gfxRenderViewport,
        gfxRenderSprite,
        gfxRenderSprite,
        gfxRenderFrameList,
        gfxRenderText,
        gfxRenderParticles,
        gfxRenderLines,
        gfxRenderCircles,
        nullptr,
    };
    node->callback = node->type < sizeof(kCallbacks) / sizeof(kCallbacks[0]) ? kCallbacks[node->type] : nullptr;
}

void gfxSceneGraph::resolveShaders(gfxSceneNode* node)
{
    gfxShadedNodeDesc* desc = static_cast<gfxShadedNodeDesc*>(node->desc);
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    gfxResourceManager* resources = gfx ? gfx->resourceManager() : nullptr;
    gfxShaderRef* refs[2] = {&desc->vertexShader, &desc->pixelShader};
    for (int kind = 0; kind < 2; ++kind) {
        gfxShaderRef* ref = refs[kind];
        // An explicit shader index that cannot be looked up gives null; the subsystem's default is
        // used only for -1.
        if (ref->resource != -1)
            ref->shader = resources ? resources->getResource(ref->resource) : nullptr;
        else if (gfx)
            ref->shader = kind == 0 ? gfx->defaultVertexShader() : gfx->defaultPixelShader();
        else
            ref->shader = nullptr;
        bindShader(node, ref);
    }
}

int32_t gfxSceneGraph::addNode(int32_t parentId, int32_t afterId, gfxSceneNodeDesc* desc)
{
    gfxSceneNode* parent = parentId == -1 ? &m_root : liveNode(parentId);
    if (!parent) {
        logError("gfxSceneGraph::addNode(): Unknown parent node %d.\f", parentId);
        return -1;
    }
    gfxSceneNode* after = nullptr;
    // An afterId equal to parentId asks for the first place, which includes -1 for both at the top
    // level. With afterId -1 under a real parent, after stays null and the node is appended.
    if (afterId != -1 && afterId != parentId) {
        after = liveNode(afterId);
        if (!after || after->parent != parent) {
            logError("gfxSceneGraph::addNode(): Parent and After->parent do not match!\f");
            return -1;
        }
    } else if (afterId == parentId) {
        after = parent;
    }
    // Both ids are checked before a record is taken, so a rejected call leaves pool and tree
    // unchanged.
    gfxSceneNode* node = _allocSceneNode();
    if (!node)
        return -1;
    node->flags = GFX_NODE_VISIBLE;
    node->desc = desc;
    node->type = desc ? desc->type : GFX_NODE_NONE;
    linkNode(node, parent, after);
    setCallback(node);
    switch (node->type) {
    case GFX_NODE_SPRITE:
        // This may fill in the pixel shader index that resolveShaders reads, so it has to run
        // first.
        gfxPrepareSpriteNode(static_cast<gfxSpriteNodeDesc*>(desc));
        resolveShaders(node);
        break;
    case GFX_NODE_SPRITE_ALT:
    case GFX_NODE_FRAME_LIST:
    case GFX_NODE_TEXT:
    case GFX_NODE_PARTICLES:
    case GFX_NODE_LINES:
    case GFX_NODE_CIRCLES: resolveShaders(node); break;
    case GFX_NODE_RENDER_TARGET:
        _createRenderTexture(node);
        resolveShaders(node);
        break;
    default: break;
    }
    return node->id;
}

void gfxSceneGraph::removeNode(int32_t id)
{
    gfxSceneNode* node = liveNode(id);
    if (!node)
        return;
    // Bindings and the render texture are reached through the description, so they are released
    // before the pointer is dropped.
    if (isShaded(node)) {
        gfxShadedNodeDesc* desc = static_cast<gfxShadedNodeDesc*>(node->desc);
        gfxFreeShaderBindings(&desc->vertexShader);
        gfxFreeShaderBindings(&desc->pixelShader);
        if (node->type == GFX_NODE_RENDER_TARGET)
            releaseRenderTexture(static_cast<gfxRenderTargetDesc*>(node->desc));
    }
    node->desc = nullptr;
    unlinkNode(node);
    // Children still linked would hang from a record that is reused; they
    // are cut loose and draw nothing until their owner removes them.
    while (gfxSceneNode* child = node->firstChild)
        unlinkNode(child);
    // The variable list hangs from the record, so it is emptied before freeNode clears the
    // pointers to it.
    removeVariables(node);
    freeNode(node);
}

void gfxSceneGraph::setNodeFlags(int32_t id, int32_t bits, int on)
{
    // Only the value 1 sets the bits; any other value, 2 for instance, clears them.
    if (gfxSceneNode* node = liveNode(id))
        node->flags = on == 1 ? (node->flags | bits) : (node->flags & ~bits);
}

void gfxSceneGraph::setNodeFlagWord(int32_t id, int32_t flags)
{
    // -1 marks free records; a live node never carries it.
    if (gfxSceneNode* node = liveNode(id))
        node->flags = flags == -1 ? 0x7fffffff : flags;
}

int32_t gfxSceneGraph::getParent(int32_t id) const
{
    const gfxSceneNode* node = this->node(id);
    // m_root has a zeroed id, the same number as the first pool node, so it must be reported as
    // -1. Nodes cut loose by their parent's removal have no parent and give -1 too.
    if (!node || !node->parent || node->parent == &m_root)
        return -1;
    return node->parent->id;
}
