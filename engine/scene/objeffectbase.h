#pragma once

#include <cstdint>

#include "engine/runtime/objtype.h"
#include "engine/scene/objanimbase.h"
#include "engine/scene/objeffect.h"

class enClient;
class objEffectMap;

// One property value held on behalf of one effect instance. For each held
// property of an object there is a stack: the base record (the value from
// before the first binding) at the bottom, the instances' records above it
// by age, newest on top.
struct BoundValue {
    enum Flags : uint8_t { FLAG_PERSIST = 1, FLAG_FRESH = 2, FLAG_LOCK = 4 };

    const objProperty* property;
    objValue value;
    uint8_t allocated;
    EffectInstance* owner;  // null for a base record and for orphans
    int32_t count;  // references from the owner's items
    int32_t poolIndex;
    uint8_t flags;
    BoundValue* next;  // the owner's list, or the object's base list
    BoundValue* below;
    BoundValue* above;
};

// An object that plays effects on itself: by file, alias or handle; stops
// and counts them; advances them every frame and arbitrates the property
// values they impose.
class objEffectBase : public objAnimBase {
public:
    enum { POOL_FIRST = 1024, POOL_GROWTH = 256 };

    static objType s_type;

    objEffectBase();
    ~objEffectBase() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    void copyProperties(const Object* other) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    virtual enClient* getClient();

    // The shared bound-value pool, made and destroyed by the object subsystem.
    static int s_initialize();
    static void s_shutdown();
    static int s_poolUsed();

    // Names ending in ".ofx" are file paths; others are aliases of this object.
    int playEffect(const char* name, const char* tag);
    int playEffectHandle(int32_t handle, const char* tag);
    EffectInstance* _startEffect(int32_t handle, const char* instanceName, const char* tag);

    int stopEffect(const char* name, int removeAtOnce);
    void stopEffectHandle(int32_t handle, int removeAtOnce);
    void stopEffectTag(const char* tag, int removeAtOnce);
    void stopAllEffects(int recurse, int dropBoundValues, int removeAtOnce);

    int isEffectPlaying(const char* name, int includeEnding) const;
    int isEffectHandlePlaying(int32_t handle, int includeEnding) const;
    int countEffectTag(const char* tag, int includeEnding) const;

    static BoundValue* bindValue(objEffectBase* object, EffectInstance* instance, const objProperty* property);
    static void unbindValue(BoundValue* record);
    void releaseOrphanValues();

    // The instance list, oldest first.
    EffectInstance* firstInstance() const { return m_firstInstance; }
    void _appendInstance(EffectInstance* instance);
    void _unlinkInstance(EffectInstance* instance);
    void _removeInstance(EffectInstance* instance, int dropPersistent);
    void _applyBoundValues();
    objEffectMap* findAlias(const char* name) const;
    const BoundValue* baseValues() const { return m_boundValues; }

private:
    typedef bool (*Match)(const EffectInstance* instance, const void* key);
    // Removes (or marks ending) every top-level instance the test accepts;
    // collected first, since a removal also removes sub-instances.
    void stopMatching(Match match, const void* key, int removeAtOnce, int dropPersistent);
    int countMatching(Match match, const void* key, int includeEnding) const;
    void _detachSubInstance(EffectInstance* instance);
    static void _releaseValue(BoundValue* record);
    static void _freeRecord(BoundValue* record);
    static BoundValue* _takeRecord();
    BoundValue* findBase(const objProperty* property) const;
    void unlinkBase(BoundValue* base);
    void dropPersistentValues();

    EffectInstance* m_firstInstance;
    EffectInstance* m_lastInstance;
    BoundValue* m_boundValues;
    objEffectMap* m_aliases;
};
