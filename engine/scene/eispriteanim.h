#pragma once

#include "engine/scene/eivalue.h"

// Swaps the sprite animation of a visual widget: holds its "anim" property
// at the item's "Anim" name.
class eiSpriteAnim : public eiValue {
public:
    enum { ANIM_SIZE = 32 };

    static objType s_type;

    eiSpriteAnim();

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    int supportsTarget(const objType* targetType) override;
    EffectItemInstance* allocInstanceData() override;
    void bindTarget(EffectItemInstance* instance, Object* owner) override;
    void unbindTarget(EffectItemInstance* instance, Object* owner) override;

    // Copies the name as UTF-8 (bytes of 0x80 and above are Latin-1) into a
    // buffer of ANIM_SIZE bytes: at most 32 input bytes, at most size - 1
    // output bytes, no character cut in two, always terminated.
    static void s_copyName(char* out, size_t size, const char* name);

    const char* anim() const { return m_anim; }

private:
    friend void eiSpriteAnimDeclare(objType* type);

    char m_anim[ANIM_SIZE];
};
