/*
 * Draws one tree of the scene graph per call to render, as a list of passes that is built afresh
 * and released before the call returns. prepare walks the visible nodes, queues a pass for each
 * render target it finds and sorts children by depth; the loop in render then opens each pass with
 * beginEntry and draws that pass's node into it. The screen's pass stands last, so the target
 * textures are finished when it composites them. GFX_NODE_OPENS_PASS and GFX_NODE_DRAW_IN_PASS
 * carry the result of the preparing walk to drawNode. render sets m_renderer before preparing,
 * because prepareTarget clears textures through it.
 */
#include <cfloat>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/log.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool renderTargetsSupported()
{
    return gfxGetPrefs().caps.renderTargets;
}

bool isVisible(const gfxSceneNode* node)
{
    return (node->flags & GFX_NODE_VISIBLE) != 0;
}

bool isTarget(const gfxSceneNode* node)
{
    return node && node->type == GFX_NODE_RENDER_TARGET && node->desc;
}

float depthOf(const gfxSceneNode* node)
{
    return node->desc && node->desc->transform ? node->desc->transform[14] : FLT_MAX;
}

gfxRenderTargetDesc* targetDesc(const gfxSceneNode* node)
{
    return static_cast<gfxRenderTargetDesc*>(node->desc);
}

// Uploaded: the driver has made what the pass draws through.
bool hasTexture(const gfxSceneNode* node)
{
    const gfxTexture* texture = targetDesc(node)->textureObject;
    return texture && texture->uploaded;
}

gfxTexture* drawableTexture(const gfxSceneNode* node)
{
    return hasTexture(node) ? targetDesc(node)->textureObject : nullptr;
}

}  // namespace

const float* gfxSceneGraph::transformOf(const gfxSceneNode* node) const
{
    if (node->parent == &m_root || !node->desc || !node->desc->transform)
        return kIdentity;
    return node->desc->transform;
}

// Takes an entry from the free pool and links it behind after, or at the head when after is null.
// The node's flags are set only once an entry is in hand, so a refused node is not marked for a
// pass that does not exist. Null means the pool is empty.
gfxRenderListEntry* gfxSceneGraph::_addRenderEntry(gfxSceneNode* node, gfxSceneNode* target, gfxRenderListEntry* after)
{
    gfxRenderListEntry* entry = m_freeEntries;
    if (!entry) {
        logError("gfxSceneGraph::_allocRenderNode(): Out of render nodes.\f");
        logWarning("gfxSceneGraph::_addRenderTargetNode(): ^BOut of Render Nodes^^\f");
        return nullptr;
    }
    m_freeEntries = entry->next;
    entry->node = node;
    entry->target = target;
    node->flags |= GFX_NODE_OPENS_PASS;
    if (isTarget(target) && (targetDesc(target)->flags & GFX_TARGET_DRAW_OWNER))
        node->flags |= GFX_NODE_DRAW_IN_PASS;
    entry->prev = after;
    entry->next = after ? after->next : m_listHead;
    if (entry->next)
        entry->next->prev = entry;
    else
        m_listTail = entry;
    if (after)
        after->next = entry;
    else
        m_listHead = entry;
    // The target's texture is made and cleared while the list is still being built, before the
    // first pass opens.
    if (isTarget(target))
        prepareTarget(target);
    return entry;
}

void gfxSceneGraph::_releaseRenderList()
{
    while (gfxRenderListEntry* entry = m_listHead) {
        m_listHead = entry->next;
        // The marks hold for one render. Left set, they would make drawNode composite the node
        // next time even if its target had gone.
        if (entry->node)
            entry->node->flags &= ~(GFX_NODE_OPENS_PASS | GFX_NODE_DRAW_IN_PASS);
        *entry = gfxRenderListEntry();
        entry->next = m_freeEntries;
        m_freeEntries = entry;
    }
    m_listTail = nullptr;
}

// Passes of child render targets go in front of those found earlier, so
// targets draw before the pass that composites them.
void gfxSceneGraph::sortChildRenderTargets(gfxSceneNode* node, gfxRenderListEntry* after, bool isRoot)
{
    // A hidden root still gets its entry, so the screen is opened and cleared; drawNode then
    // returns at once.
    if (!isVisible(node) && !isRoot)
        return;
    if (isRoot) {
        after = _addRenderEntry(node, nullptr, nullptr);
        int targets = 0;
        for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
            if (isVisible(child) && child->type == GFX_NODE_RENDER_TARGET)
                ++targets;
        // _addRenderEntry has just marked the root for its screen entry. With no target to
        // composite the mark must go, or drawNode would take the compositing path and leave out
        // the root's ordinary children.
        if (targets == 0)
            node->flags &= ~GFX_NODE_OPENS_PASS;
        else if (targets > 1)
            logError("gfxSceneGraph::_sortChildRenderTargets(): Multiple root render targets not supported\f");
        // With after null again, targets go ahead of the screen entry. If the root owns target T,
        // and T owns target N, the list becomes (root, T), (T, N), (root, screen): the scene fills
        // T, T's texture is drawn into N, then the screen is composed.
        after = nullptr;
    }
    for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling) {
        if (!isVisible(child) || child->type != GFX_NODE_RENDER_TARGET)
            continue;
        gfxRenderListEntry* entry = _addRenderEntry(node, child, after);
        if (entry)
            sortChildRenderTargets(child, entry, false);
    }
}

// Builds a second chain by insertion and leaves the sibling order alone. Only a strictly greater
// depth stops the search, so equal depths keep their order. Listed nodes without a transform are
// stepped over: siblings with depths none, 3, 1 come out as none, 1, 3.
void gfxSceneGraph::sortChildren(gfxSceneNode* node)
{
    node->sortedFirstChild = nullptr;
    for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling) {
        const float depth = depthOf(child);
        gfxSceneNode** link = &node->sortedFirstChild;
        while (gfxSceneNode* listed = *link) {
            if (listed->desc && listed->desc->transform && depthOf(listed) > depth)
                break;
            link = &listed->sortedNextSibling;
        }
        child->sortedNextSibling = *link;
        *link = child;
    }
}

void gfxSceneGraph::prepare(gfxSceneNode* node, bool isRoot)
{
    if (renderTargetsSupported()) {
        // A target or a child of one starts no search here, because sortChildRenderTargets has
        // already followed the nested targets down from their first owner. Searching again would
        // queue the same passes twice.
        if (isRoot || !(isTarget(node) || isTarget(node->parent)))
            sortChildRenderTargets(node, nullptr, isRoot);
    } else if (isRoot) {
        _addRenderEntry(node, nullptr, nullptr);
    }
    // drawNode stops at hidden nodes too, so a sorted chain that is not refreshed here is not read
    // either.
    if (!isVisible(node) || !node->firstChild)
        return;
    if (node->flags & GFX_NODE_SORT_CHILDREN) {
        sortChildren(node);
        for (gfxSceneNode* child = node->sortedFirstChild; child; child = child->sortedNextSibling)
            prepare(child, false);
    } else {
        for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
            prepare(child, false);
    }
}

void gfxSceneGraph::beginEntry(gfxRenderListEntry* entry, gfxRenderer* renderer)
{
    if (entry->prev && entry->prev->target)
        renderer->endRenderTarget();
    if (!isTarget(entry->target)) {
        renderer->beginRenderTarget(nullptr, nullptr, 1, clearColour, 1, clearDepth, 1, clearStencil);
        return;
    }
    const gfxSceneNode* node = entry->node;
    const bool plain =
        node->parent == &m_root || node->type == GFX_NODE_VIEWPORT || node->type == GFX_NODE_RENDER_TARGET;
    renderer->setTargetTransform(plain ? kIdentity : transformOf(node));
    const gfxRenderTargetDesc* target = targetDesc(entry->target);
    renderer->beginRenderTarget(target->textureObject, target->viewportRect,
        (target->flags & GFX_TARGET_CLEAR_COLOUR) ? 1 : 0, target->clearColour,
        (target->flags & GFX_TARGET_CLEAR_DEPTH) ? 1 : 0, target->clearDepth,
        (target->flags & GFX_TARGET_CLEAR_STENCIL) ? 1 : 0, target->clearStencil);
}

void gfxSceneGraph::render(int32_t rootId, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    gfxSceneNode* root = liveNode(rootId);
    if (!root || !renderer || !geometry)
        return;
    if (geometry->probing() && renderTargetsSupported() && hasVisibleTarget(root)) {
        // A probe must not draw, and a target's pass draws into its texture
        // whatever the geometry does (preparing it may even clear it once):
        // such frames are always drawn.
        geometry->spoilSignature();
        return;
    }
    m_renderer = renderer;
    prepare(root, true);
    for (gfxRenderListEntry* entry = m_listHead; entry; entry = entry->next) {
        // This runs even for a target that is skipped just below, because the next entry decides
        // whether to end a target by looking only at prev->target.
        beginEntry(entry, renderer);
        // A target without a texture has nowhere to draw to.
        if (isTarget(entry->target) && !hasTexture(entry->target))
            continue;
        gfxSceneNode* node = entry->node;
        // A target as the pass's node means nested targets: its finished texture is drawn through
        // its own shaders into the inner target.
        if (isTarget(node)) {
            gfxRenderTargetDesc* target = targetDesc(node);
            geometry->drawRenderTarget(
                kIdentity, target->viewportRect, 0, drawableTexture(node), &target->vertexShader, &target->pixelShader);
        } else {
            drawNode(node, entry, renderer, geometry);
        }
        // Flushed before the next beginEntry switches targets, so that this pass's geometry lands
        // in this pass.
        geometry->flush();
        if (!entry->target)
            renderer->popViewport();
    }
    // A list cut short by the pool ends inside a target; the screen comes back.
    if (m_listTail && m_listTail->target)
        renderer->endRenderTarget();
    _releaseRenderList();
    m_renderer = nullptr;
}

bool gfxSceneGraph::hasVisibleTarget(const gfxSceneNode* node) const
{
    for (const gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
        if (isVisible(child) && (child->type == GFX_NODE_RENDER_TARGET || hasVisibleTarget(child)))
            return true;
    return false;
}

void gfxSceneGraph::drawChildren(
    gfxSceneNode* node, gfxRenderListEntry* entry, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    if (node->flags & GFX_NODE_SORT_CHILDREN) {
        for (gfxSceneNode* child = node->sortedFirstChild; child; child = child->sortedNextSibling)
            drawNode(child, entry, renderer, geometry);
    } else {
        for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling)
            drawNode(child, entry, renderer, geometry);
    }
}

void gfxSceneGraph::drawNode(
    gfxSceneNode* node, gfxRenderListEntry* entry, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    if (!isVisible(node))
        return;
    const bool ownPass = node == entry->node && entry->target;
    bool pushed = false;
    // ownPass separates the pass that fills the node's target from the enclosing one. The first
    // draws the node's contents; in the second its targets' textures stand in for them, with the
    // contents added only under GFX_TARGET_DRAW_OWNER. The capability is tested as well because
    // the root is marked even where targets are unsupported.
    if (renderTargetsSupported() && (node->flags & GFX_NODE_OPENS_PASS) && !ownPass) {
        if (node->type == GFX_NODE_RENDER_TARGET)
            return;
        if (node->flags & GFX_NODE_DRAW_IN_PASS) {
            if (node->callback)
                node->callback(node, node->desc, renderer, geometry);
            pushed = node->type == GFX_NODE_VIEWPORT;
            drawChildren(node, entry, renderer, geometry);
        }
        for (gfxSceneNode* child = node->firstChild; child; child = child->nextSibling) {
            if (!isTarget(child))
                continue;
            gfxRenderTargetDesc* target = targetDesc(child);
            geometry->drawRenderTarget(transformOf(node), target->viewportRect, target->quadParameter,
                drawableTexture(child), &target->vertexShader, &target->pixelShader);
        }
    } else {
        // A viewport filling its own target skips its callback: beginEntry has already opened the
        // pass with the target's viewportRect, so nothing is pushed here and nothing is popped
        // below.
        if (node->callback && !(node->type == GFX_NODE_VIEWPORT && ownPass)) {
            node->callback(node, node->desc, renderer, geometry);
            pushed = node->type == GFX_NODE_VIEWPORT;
        }
        drawChildren(node, entry, renderer, geometry);
    }
    if (node->type == GFX_NODE_VIEWPORT) {
        geometry->flush();
        // Only a viewport this node pushed is taken off; popping without a
        // push would take the enclosing viewport away.
        const gfxViewportNodeDesc* viewport = static_cast<const gfxViewportNodeDesc*>(node->desc);
        if (pushed && viewport && viewport->size && viewport->rect)
            renderer->popViewport();
    }
}
