#pragma once

#include <cstdint>

#include "engine/scene/objeffectitem.h"

class objEffect;
class objEffectBase;

// The instance of an objEffect: one per running effect and per extra target.
struct EffectInstance {
    enum { NAME_SIZE = 64 };
    enum Flags : uint8_t { FLAG_RECURSIVE = 1, FLAG_ENDING = 2 };

    EffectItemInstance header;  // target: the object the effect runs on
    int32_t handle;  // -1, or one objEffectFactory reference held
    EffectItemInstance* children;  // ascending start time
    float elapsed;  // since it began (before that: since it was created)
    float endTime;  // latest child end; -1 endless
    char name[NAME_SIZE];
    const char* tag;  // the caller's, not copied
    uint8_t flags;
    BoundValue* boundValues;
    EffectInstance* prev;  // the owner's instance list
    EffectInstance* next;
    EffectInstance* owning;  // the instance this one was started for; null at the top
    EffectInstance* subInstances;
    EffectInstance* nextSub;

    bool isEnding() const { return (flags & FLAG_ENDING) != 0; }
};

// The root of an effect file (".ofx"); may also nest inside another effect.
class objEffect : public objEffectItem {
public:
    enum { OFFSET_SIZE = 256, PATH_SIZE = 256 };

    static objType s_type;

    objEffect();

    objType* getType() const override { return &s_type; }

    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override;
    int supportsTarget(const objType* targetType) override;

    // An unstarted instance for the owner, appended to its instance list.
    virtual EffectInstance* createRootInstance(objEffectBase* owner);
    // Starts the effect on the owner (or the object "ObjectOffset" names, or
    // its children when "Recursive"); → the owner's instance or null.
    virtual EffectInstance* instantiate(
        objEffectBase* owner, int32_t handle, const char* name, const char* tag, float startOffset);

    void postUpdateInstance(EffectInstance* instance, objEffectBase* owner);
    static void markEnding(EffectInstance* instance);
    static void insertChild(EffectInstance* parent, EffectItemInstance* instance);
    static void unlinkChild(EffectInstance* parent, EffectItemInstance* instance);
    // Makes the instance a sub-instance and child of the owning one and widens its end time.
    static void adoptSubInstance(EffectInstance* owning, EffectInstance* sub);
    // The same without touching the end time (group items track their own).
    static void linkSubInstance(EffectInstance* owning, EffectInstance* sub);

    bool isRecursive() const { return m_recursive; }
    bool isUnique() const { return m_unique; }
    const objType* typeFilter() const { return m_typeFilter; }
    const char* objectOffset() const { return m_objectOffset; }
    int32_t handle() const { return m_handle; }

    // The path objEffectFactory loaded the effect from (empty for others).
    const char* filePath() const { return m_filePath; }
    void setFilePath(const char* path);

private:
    friend void objEffectDeclare(objType* type);

    const objType* filter() const;
    static bool isNested(const EffectItemInstance* instance);
    void _instantiateRecursive(EffectInstance* instance, Object* object);
    EffectInstance* instanceOn(objEffectBase* target, float startOffset);
    static void widenEnd(EffectInstance* instance, float childEnd, float childDuration);
    static int allChildrenEnded(const EffectInstance* instance);
    // Unlinks and releases the child when it has ended; → the child after it.
    static EffectItemInstance* sweepChild(EffectInstance* instance, EffectItemInstance*& prev, EffectItemInstance* c);
    void finishWhenDone(EffectInstance* instance, Object* owner);
    static void releaseChildren(EffectInstance* instance);

    bool m_recursive;
    objType* m_typeFilter;
    bool m_unique;
    char m_objectOffset[OFFSET_SIZE];
    int32_t m_handle;
    char m_filePath[PATH_SIZE];
};
