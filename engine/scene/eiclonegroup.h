/*
 * Declares a group whose instance record carries a copy count behind the group's own state.
 */
#pragma once

#include "engine/scene/eigroup.h"

// Starts a drawn number of copies of all its children at once.
class eiCloneGroup : public eiGroup {
public:
    static objType s_type;

    eiCloneGroup();

    objType* getType() const override { return &s_type; }
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void startChildren(EffectItemInstance* instance, EffectItemInstance* preceding) override;

    const uint32_t* count() const { return m_count; }

private:
    friend void eiCloneGroupDeclare(objType* type);

    // The group part must stay first, since the same record is also reached as an
    // EffectItemInstance and a GroupInstance through casts.
    struct CloneInstance {
        GroupInstance group;
        uint32_t copies;
    };

    // The pair that s_randomRange draws the copy count from.
    uint32_t m_count[2];
};
