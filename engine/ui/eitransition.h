#pragma once

#include "engine/scene/objeffectitem.h"

class uiDialog;
class uiDialogTransition;
class uiHierarchy;

// Shows a transition dialog over a dialog's hierarchy and lasts until its
// trans-in effect has played, or ("FinishTrans") plays the trans-out of the
// transition on the screen and hides it once that is done.
class eiTransition : public objEffectItem {
public:
    enum { EFFECT_SIZE = 256 };

    static objType s_type;

    eiTransition();
    ~eiTransition() override;

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    int supportsTarget(const objType* targetType) override;
    void _loadAssets() override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    float getDuration(const EffectItemInstance* instance) override;

private:
    friend void eiTransitionDeclare(objType* type);

    struct TransitionInstance {
        EffectItemInstance header;
        uiHierarchy* hierarchy;
        uiDialogTransition* dialog;
    };
    static TransitionInstance* transitionInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<TransitionInstance*>(instance);
    }
    void firstUpdate(TransitionInstance* transition);
    // → 1 while the transition still runs.
    int waiting(TransitionInstance* transition);

    bool m_finishTrans;
    int32_t m_dialog;
    char m_transInEffect[EFFECT_SIZE];
    char m_transOutEffect[EFFECT_SIZE];
    Object* m_copy;  // the dialog loaded to check its class, owned
    // The hierarchy whose cache keeps the dialog for this item: one
    // reference however many transitions start, not one more each time.
    uiHierarchy* m_heldIn;
};
