#pragma once

#include "engine/scene/objeffectitem.h"

// Base of the items that change a property of the object their effect plays
// on. They never write the property themselves: each binds a record stacked
// on it through the effect player, which arbitrates between effects.
class eiValue : public objEffectItem {
public:
    static objType s_type;

    eiValue();

    objType* getType() const override { return &s_type; }

    // Binds the target's property of that name for the effect instance (all
    // items of one effect share one record per property); → null when the
    // target is no player or has no such property.
    BoundValue* bindValue(EffectInstance* effect, Object* target, const char* propertyName);
    void unbindValue(Object* target, BoundValue* record);

    bool persists() const { return m_persist; }
    bool locks() const { return m_lock; }

protected:
    // An instance header followed by the bound record, as the switching items keep it.
    struct RecordInstance {
        EffectItemInstance header;
        BoundValue* record;
    };
    static RecordInstance* recordInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<RecordInstance*>(instance);
    }
    static EffectItemInstance* allocRecordInstance();
    // The type or an ancestor has a property of that name, value type and at most maxCount components.
    static const objProperty* findTargetProperty(
        const objType* type, const char* name, uint32_t code, int32_t minCount, int32_t maxCount);
    // Gives back the record of a switching item's instance, when it holds one.
    void releaseRecord(EffectItemInstance* instance, Object* target);
    // Without "Loop" a switching item holds its value for two updates; with
    // it, until its effect is ending.
    void finishSwitch(EffectItemInstance* instance, Object* target);

private:
    friend void eiValueDeclare(objType* type);

    bool m_persist;
    bool m_lock;
};
