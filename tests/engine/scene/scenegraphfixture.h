#pragma once

#include <initializer_list>
#include <string>

#include "engine/gfx/gfxsubsystem.h"
#include "engine/scene/eiscene.h"
#include "engine/scene/objscene.h"
#include "engine/scene/objscenelayerroot.h"
#include "tests/engine/scene/scenefixture.h"

// An owner of a layer table, as dialogs and the UI hierarchy are: its own
// table first, then its parent's answer; "ClientId" stands for a client.
class tsLayerOwner : public objScene, public objSceneLayerRoot {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    objSceneLayerRoot* addSceneLayer(objSceneLayer* layer) override { return _addSceneLayer(layer); }
    int32_t getSceneLayerId(const char* name, const char* group) override;
    int32_t getClientId() override { return clientId; }

    int32_t clientId = -1;
};

// A scene object that asks for layers of its "Group" (none when empty).
class tsGrouped : public objScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    const char* getSceneLayerGroup() override { return group[0] ? group : nullptr; }

    char group[32] = {0};
};

// A scene object with a float "Level" (default 1) for effects to hold.
class tsLevelScene : public objScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

    float level = 1.0f;
};

// A scene item that traces "attach:Name@Owner#node" and "detach:Name".
class tsSceneItem : public eiScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int attachToScene(EffectItemInstance* instance, objScene* target) override;
    void detachFromScene(EffectItemInstance* instance) override;
    float getDuration(const EffectItemInstance* instance) override { return (void)instance, -1.0f; }

    bool fail = false;  // "Fail": the attach reports failure
};

// The scene test fixture over a graphics subsystem bound to the recording driver.
class SceneGraphTest : public SceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The whole scene graph as "name(children)", top-level nodes joined by
    // ",", each node named after the scene object of the tree that owns it
    // ("#id" for others).
    std::string graph(std::initializer_list<const Object*> trees) const;
    std::string graph(const Object* tree) const { return graph({tree}); }
    int liveNodes() const;
    int32_t nodeFlags(int32_t node) const;

    gfxSubsystem m_gfx;
};
