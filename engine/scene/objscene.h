#pragma once

#include <cstdint>

#include "engine/scene/objeffectbase.h"

struct gfxSceneNodeDesc;
class objSceneLayer;
class objSceneLayerRoot;

enum SceneCommandKind : uint32_t { SC_SHOW_DIALOG = 65, SC_HIDE_DIALOG = 66 };

// A request to the UI hierarchy, taken from the program-wide pool of 64.
struct SceneCommand {
    uint32_t kind;
    const char* name;  // the caller's, not copied
    Object* object;  // the dialog for a show; null for a hide
    SceneCommand* next;
};

// An object that owns one render node. A tree of scene objects builds its
// part of the scene graph in attachSceneNodes and tears it down in
// detachSceneNodes; a node goes under its parent's node unless the object
// names a scene layer that an owner's layer table knows.
class objScene : public objEffectBase {
public:
    enum { LAYER_NAME_SIZE = 256, COMMAND_POOL_SIZE = 64 };

    static objType s_type;

    objScene();
    ~objScene() override;

    objType* getType() const override { return &s_type; }
    int getSceneNode() const override { return m_nodeId; }

    enClient* getClient() override;
    virtual const float* getClipRect();
    virtual const char* getSceneLayerGroup();
    virtual objSceneLayerRoot* addSceneLayer(objSceneLayer* layer);
    virtual int32_t getSceneLayerId(const char* name, const char* group);
    virtual gfxSceneNodeDesc* getSceneNodeDesc();
    virtual int addToSceneGraph(int32_t after);
    virtual void applySceneNodeFlags();
    virtual void removeFromSceneGraph();
    virtual int attachEffectNodes();
    virtual void detachEffectNodes();
    virtual int32_t getClientId();
    // For effects that place themselves on an interface widget: its screen
    // rectangle (x0, y0, x1, y1), null for a plain scene; and whether it
    // gives what it holds a size (one of its own, or a view's).
    virtual const float* widgetBounds() const { return nullptr; }
    virtual bool givesReferenceSize() const { return false; }

    // after: the sibling node to follow; -1 appends, the parent's node puts it first.
    int attachSceneNodes(int32_t after);
    int detachSceneNodes();

    // Any thread. Null, after an error line, when all 64 are taken.
    static SceneCommand* s_allocateSceneCommand();
    static void s_freeSceneCommand(SceneCommand* command);

    // Handles of the graphics subsystem's sprite factory (fonts are sprites)
    // and of the effect factory; -1 for no name or no factory.
    static int32_t s_acquireSprite(const char* name);
    static int32_t s_acquireFont(const char* name);
    static int32_t s_acquireEffect(const char* name);
    static void s_releaseSprite(int32_t handle);
    static void s_releaseFont(int32_t handle);
    static void s_releaseEffect(int32_t handle);

    const char* sceneLayer() const { return m_sceneLayer; }
    void setSceneLayer(const char* name);
    float* localMatrix() { return m_localMatrix; }
    float* worldMatrix() { return m_worldMatrix; }

protected:
    int32_t m_nodeId;
    float m_localMatrix[16];
    float m_worldMatrix[16];
    char m_sceneLayer[LAYER_NAME_SIZE];

private:
    friend void objSceneDeclare(objType* type);

    objScene* sceneParent() const;
};
