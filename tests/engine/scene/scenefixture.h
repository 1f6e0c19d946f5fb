#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/objeffectbase.h"
#include "engine/scene/objeffectfactory.h"
#include "tests/engine/ui/uienginehost.h"

class gvFileFactory;
class objAnimFactory;
class objEffectMap;

// A timed step: traces "bind:Name@Owner" when it begins, "end:Name" each
// time it reaches "Duration" (-1 never), "stop:Name" when released.
class tsStep : public objEffectItem {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

    EffectItemInstance* allocInstanceData() override;
    void bindTarget(EffectItemInstance* instance, Object* owner) override;
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override { return (void)instance, duration; }

    float duration = 0.0f;
};

// Binds the target's property "Property" for "Duration" seconds and writes
// "Value" into it every frame ("Add": adds to what the record holds).
class tsValue : public objEffectItem {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

    EffectItemInstance* allocInstanceData() override;
    void bindTarget(EffectItemInstance* instance, Object* owner) override;
    void unbindTarget(EffectItemInstance* instance, Object* owner) override;
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    float getDuration(const EffectItemInstance* instance) override { return (void)instance, duration; }

    char property[32] = {0};
    float value = 0.0f;
    float duration = 0.0f;
    bool persist = false;
    bool lock = false;
    bool add = false;
};

// A player with a float "Level" (default 1) and an optional client.
class tsTarget : public objEffectBase {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    enClient* getClient() override { return client; }

    float level = 1.0f;
    enClient* client = nullptr;
};

// A player whose "Level" goes through a setter that counts its calls.
class tsCounted : public objEffectBase {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int setLevel(float value);

    float level = 1.0f;
    static int s_sets;
};

// Players that a type filter can tell apart.
class tsBox : public objEffectBase {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};
class tsWidget : public objEffectBase {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};

std::vector<std::string>& stepTrace();

// Gives the owner an effect alias (an objEffectMap child) that plays the file.
objEffectMap* addAlias(objEffectBase* owner, const char* alias, const std::string& path);

// File layer, document cache, type table, bound-value pool and both
// factories, with a scratch folder for the files the tests write. A fixture
// that sets m_host before SetUp runs the engine instead, over the recording
// driver: the type table, the factories and the graphics are then the
// engine's, and its profile list answers for the clients.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string writeFile(const std::string& name, const std::string& bytes) const;
    // Runs frames of dt seconds on the object.
    static void frames(Object* object, int count, float dt = 0.25f);

    std::string m_dir;
    objEffectFactory* m_effects = nullptr;
    objAnimFactory* m_anims = nullptr;
    tsEngineHost* m_host = nullptr;

private:
    gvFileFactory* m_cache = nullptr;
};
