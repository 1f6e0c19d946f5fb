/*
 * Puts an animation name into the "anim" text property of a visual widget, by way of a record
 * bound through the effect player. supportsTarget vets the target type, allocInstanceData makes
 * the instance, bindTarget stores the record in it, updateInstance fills the record with the name,
 * and unbindTarget gives it back. A failed bind leaves the record null, which the later steps
 * accept.
 */
#include "engine/scene/eispriteanim.h"

#include <cstring>

#include "engine/scene/objeffectbase.h"

namespace {

const char* const WIDGET_TYPE = "uiVisualWidget";
const char* const ANIM_PROPERTY = "anim";

// The widget classes live above the scene library, so they are known by name.
bool isVisualWidget(const objType* type)
{
    for (; type; type = type->parent())
        if (strcmp(type->name(), WIDGET_TYPE) == 0)
            return true;
    return false;
}

}  // namespace

void eiSpriteAnimDeclare(objType* t)
{
    t->addString("Anim", OBJ_OFFSET(eiSpriteAnim, m_anim), eiSpriteAnim::ANIM_SIZE, "");
}

objType eiSpriteAnim::s_type("eiSpriteAnim", &eiValue::s_type, objCreate<eiSpriteAnim>, eiSpriteAnimDeclare);

eiSpriteAnim::eiSpriteAnim()
{
    m_anim[0] = 0;
}

int eiSpriteAnim::supportsTarget(const objType* targetType)
{
    if (!isVisualWidget(targetType))
        return 0;
    // The range from 0 up admits both an owned text, whose count is 0, and a fixed buffer, whose
    // count is its size.
    return findTargetProperty(targetType, ANIM_PROPERTY, OBJ_STRING, 0, 0x7FFFFFFF) ? 1 : 0;
}

EffectItemInstance* eiSpriteAnim::allocInstanceData()
{
    return allocRecordInstance();
}

void eiSpriteAnim::bindTarget(EffectItemInstance* instance, Object* owner)
{
    recordInstance(instance)->record = bindValue(instance->parent, owner, ANIM_PROPERTY);
}

void eiSpriteAnim::s_copyName(char* out, size_t size, const char* name)
{
    if (!out || !size)
        return;
    size_t n = 0;
    for (size_t read = 0; name && read < ANIM_SIZE && name[read]; ++read) {
        const unsigned char c = static_cast<unsigned char>(name[read]);
        // Values from 0x80 take two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
        // 0x29).
        const size_t width = c >= 0x80 ? 2 : 1;
        // One byte stays free for the terminator: with size 32 and n at 30, a two-byte character
        // would reach 32, past 31, so the copy stops.
        if (n + width > size - 1 || n + width > ANIM_SIZE - 1)
            break;
        if (width == 2) {
            out[n++] = static_cast<char>(0xC0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = 0;
}

void eiSpriteAnim::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    BoundValue* record = recordInstance(instance)->record;
    if (record && record->property) {
        // An owned text gets a block of the name's size; a fixed buffer keeps its own.
        const int32_t count = record->property->count;
        if (count <= 0 && !record->value.text) {
            record->value.text = static_cast<char*>(memAlloc(MEM_OBJECT, ANIM_SIZE));
            record->value.text[0] = 0;
            record->allocated = 1;
        }
        const size_t size =
            static_cast<size_t>(count > 0 && count < ANIM_SIZE ? count : static_cast<int32_t>(ANIM_SIZE));
        // Copying the name onto itself could overwrite input not yet read, since one byte may grow
        // to two.
        if (record->value.text && record->value.text != m_anim)
            s_copyName(record->value.text, size, m_anim);
    }
    finishSwitch(instance, owner);
}

void eiSpriteAnim::unbindTarget(EffectItemInstance* instance, Object* owner)
{
    releaseRecord(instance, owner);
}
