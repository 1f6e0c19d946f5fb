#pragma once

#include "engine/platform/random.h"
#include <cstdint>

#include "engine/runtime/object.h"

class enClient;
class objEffectItem;
struct EffectInstance;
struct BoundValue;

// The head of every running instance of an effect item. Items append their
// own state by allocating a larger record in allocInstanceData.
struct EffectItemInstance {
    objEffectItem* item;
    Object* target;
    EffectInstance* parent;  // the enclosing effect instance; an effect's own instance is its own parent
    float startTime;  // after the parent's start (an effect instance: after its creation)
    uint8_t started;  // bindTarget ran
    uint8_t ended;
    uint8_t restarting;
    int32_t references;  // the last release stops the instance
    EffectItemInstance* next;  // sibling in the parent's child list
};

// One timed action of an effect file. Items are shared, read-only
// descriptions; every play makes instance records that the effect player drives.
class objEffectItem : public Object {
public:
    static objType s_type;

    objEffectItem();

    objType* getType() const override { return &s_type; }
    void _postLoad(GVFileIter* cursor) override;

    // → the started instance, or null when the item does not support the target.
    virtual EffectItemInstance* createInstance(
        Object* target, EffectInstance* parent, float startOffset, EffectItemInstance* linked);
    virtual void updateInstance(EffectItemInstance* instance, Object* owner, float dt);
    virtual void attachToParent(EffectItemInstance* instance, EffectItemInstance* linked);
    virtual int supportsTarget(const objType* targetType);
    virtual void _loadAssets();
    // A zeroed record from Object Memory, at least an EffectItemInstance.
    virtual EffectItemInstance* allocInstanceData();
    virtual void bindTarget(EffectItemInstance* instance, Object* owner);
    virtual void unbindTarget(EffectItemInstance* instance, Object* owner);
    virtual void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked);
    virtual void stopInstance(EffectItemInstance* instance, Object* owner);
    // Seconds; -1 endless.
    virtual float getDuration(const EffectItemInstance* instance);

    // Drops one reference; the last one stops the instance.
    void releaseInstance(EffectItemInstance* instance, Object* object);
    // -1 while the item loops and its parent is not ending, else getDuration.
    float getEffectiveDuration(EffectItemInstance* instance);
    // Restarts a looping instance whose parent is not ending, else marks it ended.
    void _finishInstance(EffectItemInstance* instance, Object* object);
    // 1 when the object's client has no profile or its detail level is in range; 0 without a client.
    int isDetailEnabled(Object* object) const;
    // Copies the other record's value when both hold the same float property.
    static void s_copyBoundValue(BoundValue* record, const BoundValue* other);
    // Draws from a {low, high} range (either order) with the engine's
    // generator; an empty range gives its bound without drawing.
    // The sequence every effect (and the game's visuals) draws from: apart
    // from the game rules' own, so what the screen shows between frames never
    // changes how a game plays.
    static RandomState* s_random();
    static float s_randomRange(const float* range);
    static uint32_t s_randomRange(const uint32_t* range);

    // Where the client's profile is asked for its "DetailLevel": → 1 with the
    // level when the client has a profile, 0 when it has none. Installed by
    // the client code; without one every client counts as having no profile.
    typedef int (*DetailLevelQuery)(enClient* client, int32_t* level);
    static void s_setDetailLevelQuery(DetailLevelQuery query) { s_detailQuery = query; }
    static DetailLevelQuery s_detailLevelQuery() { return s_detailQuery; }

    const float* startTimeRange() const { return m_startTime; }
    bool loops() const { return m_loop; }
    int32_t effectiveDetailMin() const { return m_effDetailMin; }
    int32_t effectiveDetailMax() const { return m_effDetailMax; }

protected:
    float m_startTime[2];
    bool m_loop;
    int32_t m_detailMin;
    int32_t m_detailMax;
    int32_t m_effDetailMin;
    int32_t m_effDetailMax;

private:
    friend void objEffectItemDeclare(objType* type);
    static inline DetailLevelQuery s_detailQuery = nullptr;
};
