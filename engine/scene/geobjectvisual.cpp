/*
 * Draws an object through an array of slots, each owning a render description and the id of the
 * scene node made from it. allocVisuals sizes the array, the create methods fill slots, and
 * addToSceneGraph then turns the filled slots into nodes. Descriptions hold pointers to the
 * caller's transform, colour and blend values, so those must outlive the visual. Nodes refer to
 * descriptions in turn, so a node is removed before its description is freed.
 */
#include "engine/scene/geobjectvisual.h"

#include <cstring>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"

objType geObjectVisual::s_type("geObjectVisual", &geObject::s_type, objCreate<geObjectVisual>);

namespace {

// Returns a zeroed description with both shader resources at -1, or null when memory runs out.
// Fields that need another starting value are set by the create methods.
template <class D> D* newDesc(uint32_t type, float* transform)
{
    D* desc = static_cast<D*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(D)));
    if (!desc)
        return nullptr;
    memset(static_cast<void*>(desc), 0, sizeof(D));
    desc->type = type;
    desc->transform = transform;
    desc->vertexShader.resource = -1;
    desc->pixelShader.resource = -1;
    return desc;
}

gfxSubsystem* graphics()
{
    return gfxSubsystem::s_instance();
}

}  // namespace

geObjectVisual::geObjectVisual()
    : m_slots(nullptr), m_slotCount(0), m_nodeParent(nullptr), m_slotNodes(false), m_ownsAssets(true)
{
}

geObjectVisual::~geObjectVisual()
{
    // The nodes point into the descriptions about to be freed.
    detachSceneNodes();
    // A count of zero releases each slot and the array without making a new one.
    allocVisuals(0);
}

int geObjectVisual::allocVisuals(int n)
{
    // Slots are released while the array and its count are still valid, since releaseVisual checks
    // its index against them.
    for (int i = 0; i < m_slotCount; ++i)
        releaseVisual(i);
    if (m_slots)
        memFree(MEM_MAIN, m_slots);
    // Cleared before the new allocation: if that fails, the object has zero slots and the index
    // checks turn down every slot number.
    m_slots = nullptr;
    m_slotCount = 0;
    if (n <= 0)
        return 1;
    m_slots = static_cast<VisualSlot*>(memAlloc(MEM_MAIN, sizeof(VisualSlot) * static_cast<size_t>(n)));
    if (!m_slots)
        return 0;
    for (int i = 0; i < n; ++i)
        m_slots[i] = VisualSlot {-1, -1, nullptr, nullptr, nullptr};
    m_slotCount = n;
    return 1;
}

int geObjectVisual::prepareSlot(int i)
{
    // Shared first step of the create methods. On success the slot is empty, so a create that
    // fails afterwards leaves it without a visual rather than with the old one.
    if (i < 0 || i >= m_slotCount)
        return 0;
    releaseVisual(i);
    return 1;
}

int geObjectVisual::createSpriteVisual(int i, const char* label, const char* layer, objScene* parent, float* transform,
    const float* colour, const uint32_t* blendMode, int centred)
{
    (void)label;
    if (!prepareSlot(i))
        return 0;
    gfxSpriteNodeDesc* desc = newDesc<gfxSpriteNodeDesc>(centred ? GFX_NODE_SPRITE_ALT : GFX_NODE_SPRITE, transform);
    gfxSpriteRef* ref = static_cast<gfxSpriteRef*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxSpriteRef)));
    // Either allocation may have succeeded alone, so both pointers are given back before failing.
    if (!desc || !ref) {
        memFree(MEM_GFX3D_SUBSYSTEM, desc);
        memFree(MEM_GFX3D_SUBSYSTEM, ref);
        return 0;
    }
    *ref = gfxSpriteRef {-1, -1, -1, -1};
    // From here the description owns the reference, and releaseVisual frees both.
    desc->ref = ref;
    desc->blendMode = blendMode;
    desc->colour = colour;
    for (int32_t& c : desc->cachedRef)
        c = -1;
    m_slots[i] = VisualSlot {-1, SLOT_VISIBLE, layer, parent, desc};
    return 1;
}

int geObjectVisual::createTextVisual(int i, const char* label, const char* layer, objScene* parent, float* transform,
    const float* colour, const uint32_t* blendMode)
{
    (void)label;
    if (!prepareSlot(i))
        return 0;
    gfxTextNodeDesc* desc = newDesc<gfxTextNodeDesc>(GFX_NODE_TEXT, transform);
    gfxFontRef* ref = static_cast<gfxFontRef*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxFontRef)));
    if (!desc || !ref) {
        memFree(MEM_GFX3D_SUBSYSTEM, desc);
        memFree(MEM_GFX3D_SUBSYSTEM, ref);
        return 0;
    }
    *ref = gfxFontRef {-1, -1};
    desc->fontRef = ref;
    desc->blendMode = blendMode;
    desc->colour = colour;
    desc->passCount = 1;
    desc->relayout = 1;
    desc->cachedFont = -1;
    desc->cachedAnim = -1;
    // Text starts hidden, unlike the other kinds, which start with SLOT_VISIBLE.
    m_slots[i] = VisualSlot {-1, 0, layer, parent, desc};
    return 1;
}

int geObjectVisual::createLineVisual(
    int i, const char* label, const char* layer, objScene* parent, float* transform, const float* tint, int n)
{
    (void)label;
    // The slot is prepared before n is checked, so a negative n fails with the old visual already
    // gone.
    if (!prepareSlot(i) || n < 0)
        return 0;
    gfxLineListNodeDesc* desc = newDesc<gfxLineListNodeDesc>(GFX_NODE_LINES, transform);
    gfxLineSegment* lines =
        n ? static_cast<gfxLineSegment*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxLineSegment) * size_t(n))) : nullptr;
    // Null lines are an error just when n is above zero; an empty list is valid and keeps a null
    // pointer.
    if (!desc || (n && !lines)) {
        memFree(MEM_GFX3D_SUBSYSTEM, desc);
        memFree(MEM_GFX3D_SUBSYSTEM, lines);
        return 0;
    }
    for (int k = 0; k < n; ++k) {
        memset(&lines[k], 0, sizeof(gfxLineSegment));
        // Both ends start with all four colour components at 1, while the rest of the segment
        // stays zero.
        for (int c = 0; c < 4; ++c)
            lines[k].fromColour[c] = lines[k].toColour[c] = 1.0f;
    }
    desc->count = n;
    desc->lines = lines;
    desc->tint = tint;
    m_slots[i] = VisualSlot {-1, SLOT_VISIBLE, layer, parent, desc};
    return 1;
}

int geObjectVisual::createCircleVisual(
    int i, const char* label, const char* layer, objScene* parent, float* transform, const float* tint, int n)
{
    (void)label;
    if (!prepareSlot(i) || n < 0)
        return 0;
    gfxCircleListNodeDesc* desc = newDesc<gfxCircleListNodeDesc>(GFX_NODE_CIRCLES, transform);
    gfxCircle* circles =
        n ? static_cast<gfxCircle*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxCircle) * size_t(n))) : nullptr;
    // As with lines, n of zero gives a valid empty list without an array.
    if (!desc || (n && !circles)) {
        memFree(MEM_GFX3D_SUBSYSTEM, desc);
        memFree(MEM_GFX3D_SUBSYSTEM, circles);
        return 0;
    }
    if (n)
        memset(circles, 0, sizeof(gfxCircle) * size_t(n));
    desc->count = n;
    desc->circles = circles;
    desc->colour = tint;
    m_slots[i] = VisualSlot {-1, SLOT_VISIBLE, layer, parent, desc};
    return 1;
}

void geObjectVisual::freeText(gfxTextNodeDesc* desc)
{
    // The characters and the glyphs come from different memory pools, and each must go back to its
    // own.
    memFree(MEM_OBJECT, const_cast<uint32_t*>(desc->chars));
    memFree(MEM_GFX3D_SUBSYSTEM, desc->glyphs);
    // The pointers and counts are reset together, so the description, which outlives this call,
    // does not describe freed text.
    desc->chars = nullptr;
    desc->glyphs = nullptr;
    desc->groups = nullptr;
    desc->charCount = 0;
    desc->glyphCount = 0;
    desc->lineCount = 0;
}

void geObjectVisual::releaseVisual(int i)
{
    if (i < 0 || i >= m_slotCount)
        return;
    VisualSlot& s = m_slots[i];
    // The node goes first because it was made from the description freed at the end.
    if (s.node != -1 && graphics())
        graphics()->removeSceneNode(s.node);
    s.node = -1;
    gfxSceneNodeDesc* desc = s.desc;
    // The slot lets go of the description before it is freed, so a repeated release stops at the
    // null test.
    s.desc = nullptr;
    if (!desc)
        return;
    // The type decides which structure the description really is, and so which extra blocks go
    // with it. A new node type that owns memory needs its own case here.
    switch (desc->type) {
    case GFX_NODE_SPRITE:
    case GFX_NODE_SPRITE_ALT: {
        gfxSpriteNodeDesc* sprite = static_cast<gfxSpriteNodeDesc*>(desc);
        gfxSpriteRef* ref = const_cast<gfxSpriteRef*>(sprite->ref);
        // A sprite of -1 means none was set. When the handles are shared, m_ownsAssets is false
        // and just the reference block is freed.
        if (ref && ref->sprite != -1 && m_ownsAssets)
            objScene::s_releaseSprite(ref->sprite);
        memFree(MEM_GFX3D_SUBSYSTEM, ref);
        break;
    }
    case GFX_NODE_TEXT: {
        gfxTextNodeDesc* text = static_cast<gfxTextNodeDesc*>(desc);
        gfxFontRef* ref = const_cast<gfxFontRef*>(text->fontRef);
        if (ref && ref->font != -1 && m_ownsAssets)
            objScene::s_releaseFont(ref->font);
        memFree(MEM_GFX3D_SUBSYSTEM, ref);
        freeText(text);
        // Hides the slot again, matching the state in which a text visual is created.
        s.flags &= ~SLOT_VISIBLE;
        break;
    }
    case GFX_NODE_LINES:
        memFree(MEM_GFX3D_SUBSYSTEM, const_cast<gfxLineSegment*>(static_cast<gfxLineListNodeDesc*>(desc)->lines));
        break;
    case GFX_NODE_CIRCLES:
        memFree(MEM_GFX3D_SUBSYSTEM, const_cast<gfxCircle*>(static_cast<gfxCircleListNodeDesc*>(desc)->circles));
        break;
    default: break;
    }
    memFree(MEM_GFX3D_SUBSYSTEM, desc);
}

// ---- scene graph ----

int geObjectVisual::addToSceneGraph(int32_t after)
{
    gfxSubsystem* g = graphics();
    objScene* parentScene = nullptr;
    if (Object* p = getParent())
        if (p->getType()->isA(&objScene::s_type))
            parentScene = static_cast<objScene*>(p);
    // Both values carry over from slot to slot. If slot 0 names a layer with id 7 and slot 1 names
    // none, slot 1 also goes under 7, and its own parent is not consulted.
    int32_t parentNode = -1;
    int32_t anchor = -1;
    // Raised before any node is made, so isDetached reports false even if the loop fails halfway.
    m_slotNodes = true;
    for (int i = 0; i < m_slotCount; ++i) {
        VisualSlot& s = m_slots[i];
        if (!s.desc)
            continue;
        if (s.layer && s.layer[0])
            parentNode = getSceneLayerId(s.layer, getSceneLayerGroup());
        // Fallbacks apply while no node has been found: the slot's own parent first, then the
        // object's scene parent. A slot with neither is skipped.
        if (parentNode == -1) {
            if (s.parent) {
                parentNode = s.parent->getSceneNode();
            } else if (parentScene) {
                parentNode = parentScene->getSceneNode();
                // The requested place among siblings has meaning under the object's own parent, so
                // the anchor is set just in this case.
                anchor = after;
            } else {
                continue;
            }
        }
        // Attaching again replaces the slot's node; otherwise the old one would stay in the graph
        // with its id lost.
        if (s.node != -1 && g)
            g->removeSceneNode(s.node);
        s.node = g ? g->addSceneNode(parentNode, anchor, s.desc) : -1;
        // Nodes made for earlier slots remain on failure, and removeFromSceneGraph clears them.
        // Past this test g cannot be null, since a missing subsystem gives -1.
        if (s.node == -1)
            return 0;
        // Passes on flags set while the slot had no node.
        g->setSceneNodeFlagWord(s.node, s.flags);
    }
    // The object's own node has no description and draws nothing. An explicit node parent takes
    // precedence over the object's parent; with no scene parent either, no such node is made and
    // the call still succeeds.
    if (m_nodeParent && m_nodeParent->getType()->isA(&objScene::s_type)) {
        m_nodeId = g ? g->addSceneNode(m_nodeParent->getSceneNode(), anchor, nullptr) : -1;
        return m_nodeId != -1;
    }
    if (parentScene) {
        m_nodeId = g ? g->addSceneNode(parentScene->getSceneNode(), after, nullptr) : -1;
        return m_nodeId != -1;
    }
    return 1;
}

void geObjectVisual::removeFromSceneGraph()
{
    gfxSubsystem* g = graphics();
    for (int i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].node != -1 && g)
            g->removeSceneNode(m_slots[i].node);
        // Reset even without a graphics subsystem, so no stale id is kept.
        m_slots[i].node = -1;
    }
    m_slotNodes = false;
    objScene::removeFromSceneGraph();
}

bool geObjectVisual::isDetached() const
{
    // m_slotNodes spares a scan of the slots, and may be true even when no slot got a node.
    return !m_slotNodes && m_nodeId == -1 && !firstChildNode() && !firstInstance() && !baseValues();
}

void geObjectVisual::setVisualFlags(int i, int32_t bits, int on)
{
    if (i < 0 || i >= m_slotCount)
        return;
    VisualSlot& s = m_slots[i];
    const int32_t before = s.flags;
    // With flags at 3, turning bit 1 off gives 2. A slot without a node still records the change
    // for its next attach.
    s.flags = on ? (s.flags | bits) : (s.flags & ~bits);
    // The node was made with the slot's flags and only changes here, so an
    // unchanged word (set every frame by the visuals) needs no write.
    if (s.flags != before && s.node != -1 && graphics())
        graphics()->setSceneNodeFlags(s.node, bits, on ? 1 : 0);
}

int geObjectVisual::isVisualShown(int i) const
{
    return (i >= 0 && i < m_slotCount && m_slots[i].desc && (m_slots[i].flags & SLOT_VISIBLE)) ? 1 : 0;
}

gfxSpriteRef* geObjectVisual::spriteRef(int i)
{
    if (i < 0 || i >= m_slotCount || !m_slots[i].desc)
        return nullptr;
    const uint32_t type = m_slots[i].desc->type;
    // The cast below is valid for the two sprite types alone, so the type is checked first.
    if (type != GFX_NODE_SPRITE && type != GFX_NODE_SPRITE_ALT)
        return nullptr;
    return const_cast<gfxSpriteRef*>(static_cast<gfxSpriteNodeDesc*>(m_slots[i].desc)->ref);
}

gfxTextNodeDesc* geObjectVisual::textDesc(int i)
{
    if (i < 0 || i >= m_slotCount || !m_slots[i].desc || m_slots[i].desc->type != GFX_NODE_TEXT)
        return nullptr;
    return static_cast<gfxTextNodeDesc*>(m_slots[i].desc);
}

gfxFontRef* geObjectVisual::fontRef(int i)
{
    // textDesc has already checked the index and the type, so null here covers a bad slot number,
    // an empty slot and a slot of another kind.
    gfxTextNodeDesc* desc = textDesc(i);
    return desc ? const_cast<gfxFontRef*>(desc->fontRef) : nullptr;
}
