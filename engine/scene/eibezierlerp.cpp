/*
 * Moves up to four float components of a target's property along a cubic curve, and reads and
 * writes the blend mode as a word. startInstance draws the duration and end values, bindTarget
 * obtains the record to write to, and updateInstance turns elapsed time into a curve position and
 * stores the result. The mode decides whether the curve's ends come from the drawn values, the
 * record's own value or the record below it. The record stays bound across looping passes and is
 * released once the instance has ended.
 */
#include "engine/scene/eibezierlerp.h"

#include <cstring>
#include <strings.h>

#include "engine/common/str.h"
#include "engine/platform/log.h"
#include "engine/scene/objeffect.h"
#include "engine/scene/objeffectbase.h"

namespace {

// Indexed by the BlendMode value, so the order must match the enum: "BLEND_ADD" is read as 2 and
// written back from 2.
const char* const BLEND_NAMES[] = {"BLEND_TO", "BLEND_TARGET", "BLEND_ADD", "BLEND_FROM"};
const int BLEND_COUNT = 4;

const float ZERO_RANGE[2] = {0.0f, 0.0f};
const float DEFAULT_CONTROLS[2] = {0.3333f, 0.6666f};
const int32_t DEFAULT_MODE = eiBezierLerp::BLEND_TARGET;

int32_t modeOf(const void* value)
{
    // A null value reads as 0, which is BLEND_TO and not the default mode.
    int32_t v = 0;
    if (value)
        memcpy(&v, value, sizeof(v));
    return v;
}

int componentCount(const BoundValue* record)
{
    const int32_t count = record->property->count;
    // Kept within 1 to 4, since the result bounds loops over arrays of COMPONENTS floats: a count
    // of 0 gives 1, a count of 6 gives 4.
    return count < 1 ? 1 : (count > eiBezierLerp::COMPONENTS ? eiBezierLerp::COMPONENTS : count);
}

// The components of a record: the value itself for one, the array for more.
float* componentsOf(BoundValue* record, int n)
{
    return n > 1 ? static_cast<float*>(record->value.ptr) : &record->value.f;
}

}  // namespace

// ---- "BlendType" ----

int eiBezierLerp::s_gvcBlendMode_Read(void* value, const char* text)
{
    // Case is ignored. Null text skips the loop and fails like an unknown word, and a failure
    // leaves value untouched.
    for (int32_t i = 0; text && i < BLEND_COUNT; ++i)
        if (strcasecmp(text, BLEND_NAMES[i]) == 0) {
            memcpy(value, &i, sizeof(i));
            return 1;
        }
    logError("eiBezierLerp::s_gvcBlendMode_Read(): Unknown BlendMode value: ^R%s^^!\f", text ? text : "");
    return 0;
}

char* eiBezierLerp::s_gvcBlendMode_Write(const void* value)
{
    const int32_t mode = modeOf(value);
    if (mode < 0 || mode >= BLEND_COUNT) {
        logError("eiBezierLerp::s_gvcBlendMode_Write(): Unknown Type value: ^R%d^^!\f", mode);
        return nullptr;
    }
    return strCopy(BLEND_NAMES[mode], MEM_MAIN);
}

void eiBezierLerp::s_gvcBlendMode_Copy(void* target, const void* source)
{
    const int32_t mode = modeOf(source);
    memcpy(target, &mode, sizeof(mode));
}

int eiBezierLerp::s_gvcBlendMode_Compare(const void* a, const void* b)
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const int32_t x = modeOf(a), y = modeOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void* eiBezierLerp::s_gvcBlendMode_Alloc(MemoryCategory category)
{
    int32_t* value = static_cast<int32_t*>(memAlloc(category, sizeof(int32_t)));
    *value = 0;
    return value;
}

void eiBezierLerp::s_gvcBlendMode_Free(MemoryCategory category, void* value)
{
    memFree(category, value);
}

const gvCustomType eiBezierLerp::s_blendType = {"BlendType", s_gvcBlendMode_Read, s_gvcBlendMode_Write,
    s_gvcBlendMode_Copy, s_gvcBlendMode_Alloc, s_gvcBlendMode_Free};

// ---- item ----

void eiBezierLerpDeclare(objType* t)
{
    // The two-float arrays are ranges from which startInstance draws one number, except
    // "Controls", which holds the c1 and c2 given to s_curve.
    t->addArray("Duration", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_duration), 2, ZERO_RANGE);
    t->addString("Target", OBJ_OFFSET(eiBezierLerp, m_target), eiBezierLerp::TARGET_SIZE, "");
    t->addBool("Enable1", OBJ_OFFSET(eiBezierLerp, m_enable1), false);
    t->addArray("Val1", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_val1), 2, ZERO_RANGE);
    t->addBool("Enable2", OBJ_OFFSET(eiBezierLerp, m_enable2), false);
    t->addArray("Val2", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_val2), 2, ZERO_RANGE);
    t->addBool("Enable3", OBJ_OFFSET(eiBezierLerp, m_enable3), false);
    t->addArray("Val3", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_val3), 2, ZERO_RANGE);
    t->addBool("Enable4", OBJ_OFFSET(eiBezierLerp, m_enable4), false);
    t->addArray("Val4", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_val4), 2, ZERO_RANGE);
    t->addArray("Controls", OBJ_FLOAT, OBJ_OFFSET(eiBezierLerp, m_controls), 2, DEFAULT_CONTROLS);
    t->addCustom("Mode", OBJ_OFFSET(eiBezierLerp, m_mode), &eiBezierLerp::s_blendType, &DEFAULT_MODE);
}

objType eiBezierLerp::s_type("eiBezierLerp", &eiValue::s_type, objCreate<eiBezierLerp>, eiBezierLerpDeclare);

eiBezierLerp::eiBezierLerp()
    : m_duration {0.0f, 0.0f},
      m_enable1(false),
      m_val1 {0.0f, 0.0f},
      m_enable2(false),
      m_val2 {0.0f, 0.0f},
      m_enable3(false),
      m_val3 {0.0f, 0.0f},
      m_enable4(false),
      m_val4 {0.0f, 0.0f},
      m_controls {DEFAULT_CONTROLS[0], DEFAULT_CONTROLS[1]},
      m_mode(DEFAULT_MODE)
{
    m_target[0] = 0;
}

int eiBezierLerp::supportsTarget(const objType* targetType)
{
    return findTargetProperty(targetType, m_target, OBJ_FLOAT, 1, COMPONENTS) ? 1 : 0;
}

EffectItemInstance* eiBezierLerp::allocInstanceData()
{
    LerpInstance* instance = static_cast<LerpInstance*>(memAlloc(MEM_OBJECT, sizeof(LerpInstance)));
    // Zeroing leaves record null, which bindTarget takes as not yet bound.
    memset(instance, 0, sizeof(LerpInstance));
    // The header is the first member of LerpInstance, which is what lets lerpInstance() cast this
    // pointer back.
    return &instance->header;
}

void eiBezierLerp::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    // Read ahead of the base call, so the test at the end sees the flag as it was on entry.
    const bool restarting = instance->restarting != 0;
    eiValue::startInstance(instance, target, linked);
    LerpInstance* lerp = lerpInstance(instance);
    // -1 would read as endless; a negative range is taken as no time at all.
    const float duration = s_randomRange(m_duration);
    lerp->duration = duration > 0.0f ? duration : 0.0f;
    const float* ranges[COMPONENTS] = {m_val1, m_val2, m_val3, m_val4};
    for (int i = 0; i < COMPONENTS; ++i)
        lerp->end[i] = s_randomRange(ranges[i]);
    // A looping pass keeps its record and goes on from where the last one ended.
    if (!restarting)
        lerp->record = nullptr;
}

void eiBezierLerp::bindTarget(EffectItemInstance* instance, Object* owner)
{
    LerpInstance* lerp = lerpInstance(instance);
    // A looping pass still has its record; binding again would replace the one it is to go on
    // from.
    if (lerp->record)
        return;
    BoundValue* record = bindValue(instance->parent, owner, m_target);
    lerp->record = record;
    if (!record)
        return;
    // A fresh record takes over the value beneath it, so components that are not enabled and the
    // captured start begin from what was already in effect.
    if ((record->flags & BoundValue::FLAG_FRESH) && record->below)
        s_copyBoundValue(record, record->below);
    // BLEND_FROM puts the drawn values in place at once, and the first update then captures them
    // as the start. With 10 below and 2 drawn, the component jumps to 2 and travels back to 10.
    if (m_mode != BLEND_FROM)
        return;
    const bool enabled[COMPONENTS] = {m_enable1, m_enable2, m_enable3, m_enable4};
    const int n = componentCount(record);
    float* cur = componentsOf(record, n);
    for (int i = 0; cur && i < n; ++i)
        if (enabled[i])
            cur[i] = lerp->end[i];
}

// Nothing to do here: updateInstance releases the record when the instance ends.
void eiBezierLerp::unbindTarget(EffectItemInstance*, Object*) { }

float eiBezierLerp::s_curve(float e, float f, float c1, float c2, float t)
{
    // The Bezier is expanded into powers of t, so t = 0 gives e and t = 1 gives e + f. With e = 0,
    // f = 1, c1 = 0, c2 = 1 the factors are 0, 3 and -2, and t = 0.25 gives about 0.156, a slow
    // start. Controls at one and two thirds give a straight line.
    const float p1 = e + c1 * f;
    const float a1 = 3.0f * (p1 - e);
    const float a2 = 3.0f * (e + c2 * f - p1) - a1;
    const float a3 = f - a1 - a2;
    return e + a1 * t + a2 * t * t + a3 * t * t * t;
}

void eiBezierLerp::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    LerpInstance* lerp = lerpInstance(instance);
    const float elapsed = instance->parent ? instance->parent->elapsed : 0.0f;
    // Without a duration t stays 1, so the first update lands on the end value and finishes.
    // Otherwise a duration of 2 begun at 1, with elapsed 1.5 and dt 0.5, gives t = 0.5.
    float t = 1.0f;
    if (lerp->duration > 0.0f) {
        t = (dt + elapsed - instance->startTime) / lerp->duration;
        if (t > 1.0f)
            t = 1.0f;
    }
    BoundValue* record = lerp->record;
    const int n = record ? componentCount(record) : 0;
    float* cur = record ? componentsOf(record, n) : nullptr;
    // Read with this record's n, so both records must hold the same number of components.
    float* below = (record && record->below) ? componentsOf(record->below, n) : nullptr;
    // Without a value to write or one beneath it nothing is blended, but the time below still runs
    // out and finishes the instance.
    if (cur && below) {
        // The start is captured before cur is first overwritten; taking it on later updates would
        // feed the curve its own output. BLEND_TO needs no capture, as it starts from the value
        // below.
        if (!instance->started && m_mode != BLEND_TO)
            for (int i = 0; i < n; ++i)
                lerp->start[i] = cur[i];
        const bool enabled[COMPONENTS] = {m_enable1, m_enable2, m_enable3, m_enable4};
        for (int i = 0; i < n; ++i) {
            float e, f;
            switch (m_mode) {
            // The start follows the value below on every update: heading for 20 on a straight
            // curve, the halfway point is 15 over 10, and 17 once the value below becomes 14.
            case BLEND_TO:
                e = below[i];
                if (!enabled[i]) {
                    cur[i] = below[i];
                    continue;
                }
                f = lerp->end[i] - e;
                break;
            // The drawn value is a distance, not a destination: from 10 with 5 drawn, the
            // component ends at 15.
            case BLEND_ADD:
                if (!enabled[i])
                    continue;
                e = lerp->start[i];
                f = (e + lerp->end[i]) - e;
                break;
            // Enable flags are not tested here: they only chose which components bindTarget moved,
            // and each one runs back to the current value below.
            case BLEND_FROM:
                e = lerp->start[i];
                f = below[i] - e;
                break;
            // BLEND_TARGET, and any number outside the enum, goes from the captured start to the
            // drawn value.
            default:
                if (!enabled[i])
                    continue;
                e = lerp->start[i];
                f = lerp->end[i] - e;
                break;
            }
            cur[i] = s_curve(e, f, m_controls[0], m_controls[1], t);
        }
    }
    if (t < 1.0f)
        return;
    _finishInstance(instance, owner);
    // An instance that has not ended keeps its record for the next pass. Clearing the pointer
    // after release keeps later updates from writing through it and lets bindTarget bind anew.
    if (instance->ended) {
        unbindValue(owner, lerp->record);
        lerp->record = nullptr;
    }
}

float eiBezierLerp::getDuration(const EffectItemInstance* instance)
{
    // The length drawn for this pass, not the item's range.
    return reinterpret_cast<const LerpInstance*>(instance)->duration;
}
