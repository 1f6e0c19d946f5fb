#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"

class gfxGeometryDynamic;
class gfxRenderer;
class gfxSprite;
struct gfxSceneNode;
struct gfxSceneVariableNode;

typedef void (*gfxRenderCallback)(
    gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);

struct gfxSceneNode {
    int32_t id;
    uint32_t type;
    gfxSceneNodeDesc* desc;  // the owner's, never a copy
    gfxRenderCallback callback;
    gfxSceneNode* parent;
    gfxSceneNode* firstChild;
    gfxSceneNode* lastChild;
    gfxSceneNode* prevSibling;
    gfxSceneNode* nextSibling;  // also links free records
    gfxSceneNode* sortedFirstChild;
    gfxSceneNode* sortedNextSibling;
    gfxSceneVariableNode* newestVariable;
    gfxSceneVariableNode* oldestVariable;
    int32_t flags;  // -1 while free
};

enum gfxSceneVariableType : uint32_t { GFX_VARIABLE_SAMPLER = 7, GFX_VARIABLE_TARGET_SAMPLER = 10 };

struct gfxSceneVariableDesc {
    uint32_t type;
    const char* name;
    int32_t reg;
    void* value;
    uint8_t flags;  // bit 0: made by the scene graph, freed with the variable
};

struct gfxSceneVariableNode {
    int32_t id;
    int32_t vertexConstant;  // -1 none
    int32_t pixelConstant;
    gfxSceneVariableDesc* desc;  // null while free
    gfxSceneNode* node;
    gfxSceneVariableNode* older;  // also links free records
    gfxSceneVariableNode* newer;
};

struct gfxRenderListEntry {
    gfxSceneNode* node;
    gfxSceneNode* target;  // render-target node, or null for the screen
    gfxRenderListEntry* prev;
    gfxRenderListEntry* next;
};

// Every render node of the program, in fixed pools; draws one subtree per
// renderer and scene root each frame. Main thread only.
class gfxSceneGraph {
public:
    enum { MAX_NODES = 10240, MAX_RENDER_ENTRIES = 64, MAX_VARIABLES = 1024 };

    gfxSceneGraph();
    virtual ~gfxSceneGraph() { }

    gfxSceneGraph(const gfxSceneGraph&) = delete;
    gfxSceneGraph& operator=(const gfxSceneGraph&) = delete;

    // after == parent: first child; after -1: last child (first at the top level).
    int32_t addNode(int32_t parent, int32_t after, gfxSceneNodeDesc* desc);
    void removeNode(int32_t id);
    void setNodeFlags(int32_t id, int32_t bits, int on);
    void setNodeFlagWord(int32_t id, int32_t flags);
    // → the parent's id; -1 for a top-level or unknown node.
    int32_t getParent(int32_t id) const;
    void render(int32_t root, gfxRenderer* renderer, gfxGeometryDynamic* geometry);

    int32_t addVariable(int32_t node, gfxSceneVariableDesc* desc);
    void removeVariable(int32_t id);
    void rebindVariables(int32_t node, int recursive);
    // → the description of the render target named name (ignoring case):
    // the node itself or its type-10 descendants, depth first; null when none.
    static gfxRenderTargetDesc* s_findRenderTargetSampler_r(const gfxSceneNode* node, const char* name);

    // → the live node of an id, or null.
    const gfxSceneNode* node(int32_t id) const;
    const gfxSceneNode* rootRecord() const { return &m_root; }

    // → the loaded sprite of a handle from the graphics subsystem's sprite
    // factory, or null.
    static gfxSprite* s_resolveSprite(int32_t handle);

    float clearColour[4];
    float clearDepth;
    int32_t clearStencil;

protected:
    // Adds a pass; behind `after`, or at the head when null. A target asked
    // to is made again and cleared once here. → null when the pool is empty.
    gfxRenderListEntry* _addRenderEntry(gfxSceneNode* node, gfxSceneNode* target, gfxRenderListEntry* after);
    void _releaseRenderList();
    // Gives a render-target node the texture its rectangles ask for.
    void _createRenderTexture(gfxSceneNode* node);

private:
    gfxSceneNode* liveNode(int32_t id);
    gfxSceneNode* _allocSceneNode();
    void freeNode(gfxSceneNode* node);
    void linkNode(gfxSceneNode* node, gfxSceneNode* parent, gfxSceneNode* after);
    void unlinkNode(gfxSceneNode* node);
    void setCallback(gfxSceneNode* node);
    void resolveShaders(gfxSceneNode* node);
    void removeVariables(gfxSceneNode* node);
    void bindShader(gfxSceneNode* node, gfxShaderRef* ref);
    void bindToShaders(gfxSceneVariableNode* variable);

    void prepare(gfxSceneNode* node, bool isRoot);
    void sortChildren(gfxSceneNode* node);
    void sortChildRenderTargets(gfxSceneNode* node, gfxRenderListEntry* after, bool isRoot);
    void beginEntry(gfxRenderListEntry* entry, gfxRenderer* renderer);
    // A visible render target hangs below the node.
    bool hasVisibleTarget(const gfxSceneNode* node) const;
    void releaseRenderTexture(gfxRenderTargetDesc* target);
    void prepareTarget(gfxSceneNode* target);
    void drawNode(gfxSceneNode* node, gfxRenderListEntry* entry, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
    void drawChildren(
        gfxSceneNode* node, gfxRenderListEntry* entry, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
    const float* transformOf(const gfxSceneNode* node) const;

    gfxSceneNode m_nodes[MAX_NODES];
    gfxSceneNode* m_freeNodes;
    gfxSceneNode m_root;
    gfxRenderListEntry m_entries[MAX_RENDER_ENTRIES];
    gfxRenderListEntry* m_freeEntries;
    gfxRenderListEntry* m_listHead;
    gfxRenderListEntry* m_listTail;
    gfxSceneVariableNode m_variables[MAX_VARIABLES];
    gfxSceneVariableNode* m_freeVariables;
    gfxRenderer* m_renderer;  // while a render call runs
};

// Render callbacks of the drawable node types.
void gfxRenderViewport(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderSprite(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderFrameList(
    gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderText(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderParticles(
    gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderLines(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxRenderCircles(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry);
void gfxFreeShaderBindings(gfxShaderRef* ref);
// Sprite nodes take their pixel shader from their sprite before their shaders resolve.
void gfxPrepareSpriteNode(gfxSpriteNodeDesc* desc);
