/*
 * Turns an effect item into rumble on one motor. startInstance draws the begin and end strength
 * and the duration from the property ranges; updateInstance evaluates a curve between them at the
 * instance's age and passes the result to the engine until the duration has run out. The item
 * object, not the instance, remembers the last audible instance and its start time, so all
 * instances of one item share a single repeat delay.
 */
#include "engine/scene/eirumble.h"

#include <strings.h>

#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/eibezierlerp.h"
#include "engine/scene/eiinstance.h"
#include "engine/scene/objeffect.h"

namespace {

const char* const ROTOR_NAMES[] = {"ROTOR_SMALL", "ROTOR_LARGE"};
const int32_t DEFAULT_ROTOR = eiRumble::ROTOR_LARGE;
const float ZERO_RANGE[2] = {0.0f, 0.0f};
const float ONE_RANGE[2] = {1.0f, 1.0f};
const float DEFAULT_CONTROLS[2] = {0.3333f, 0.6666f};

}  // namespace

// The match ignores case and stores the name's index as an int32. Null or unknown text is logged
// and returns 0 with value left untouched.
int eiRumble::s_gvcRumbleRotor_Read(void* value, const char* text)
{
    for (int32_t i = 0; text && i < 2; ++i)
        if (strcasecmp(text, ROTOR_NAMES[i]) == 0) {
            memcpy(value, &i, sizeof(i));
            return 1;
        }
    logError("eiRumble::s_gvcRumbleRotor_Read(): Unknown Rotor: ^R%s^^!\f", text ? text : "");
    return 0;
}

// Null or an index outside 0 and 1 gives null; otherwise the caller gets a string made by strCopy
// in MEM_MAIN.
char* eiRumble::s_gvcRumbleRotor_Write(const void* value)
{
    int32_t rotor = -1;
    if (value)
        memcpy(&rotor, value, sizeof(rotor));
    return (rotor == 0 || rotor == 1) ? strCopy(ROTOR_NAMES[rotor], MEM_MAIN) : nullptr;
}

// Copy, allocation and release are those of the blend words: both hold one int32.
const gvCustomType eiRumble::s_rumbleRotorType = {"RumbleRotor", s_gvcRumbleRotor_Read, s_gvcRumbleRotor_Write,
    eiBezierLerp::s_gvcBlendMode_Copy, eiBezierLerp::s_gvcBlendMode_Alloc, eiBezierLerp::s_gvcBlendMode_Free};

void eiRumbleDeclare(objType* t)
{
    t->addArray("MagnitudeBegin", OBJ_FLOAT, OBJ_OFFSET(eiRumble, m_magnitudeBegin), 2, ZERO_RANGE);
    t->addArray("MagnitudeEnd", OBJ_FLOAT, OBJ_OFFSET(eiRumble, m_magnitudeEnd), 2, ZERO_RANGE);
    t->addArray("Duration", OBJ_FLOAT, OBJ_OFFSET(eiRumble, m_duration), 2, ONE_RANGE);
    t->addCustom("Rotor", OBJ_OFFSET(eiRumble, m_rotor), &eiRumble::s_rumbleRotorType, &DEFAULT_ROTOR);
    t->addArray("Controls", OBJ_FLOAT, OBJ_OFFSET(eiRumble, m_controls), 2, DEFAULT_CONTROLS);
    t->addFloat("RepeatDelay", OBJ_OFFSET(eiRumble, m_repeatDelay), 0.0f);
}

objType eiRumble::s_type("eiRumble", &objEffectItem::s_type, objCreate<eiRumble>, eiRumbleDeclare);

eiRumble::eiRumble()
    : m_magnitudeBegin {0.0f, 0.0f},
      m_magnitudeEnd {0.0f, 0.0f},
      m_duration {1.0f, 1.0f},
      m_rotor(DEFAULT_ROTOR),
      m_controls {DEFAULT_CONTROLS[0], DEFAULT_CONTROLS[1]},
      m_repeatDelay(0.0f),
      m_lastInstance(nullptr),
      m_lastStart(0)
{
}

EffectItemInstance* eiRumble::allocInstanceData()
{
    return eiAllocInstance<RumbleInstance>();
}

void eiRumble::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    objEffectItem::startInstance(instance, target, linked);
    RumbleInstance* rumble = rumbleInstance(instance);
    rumble->begin = s_randomRange(m_magnitudeBegin);
    rumble->end = s_randomRange(m_magnitudeEnd);
    rumble->duration = s_randomRange(m_duration);
}

void eiRumble::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    RumbleInstance* rumble = rumbleInstance(instance);
    const uint64_t now = static_cast<uint64_t>(ps_getMicroseconds());
    if (!instance->started) {
        // A start inside the delay is muted by zeroing both ends, yet it still runs its full
        // duration. With a delay of 0.5, a start 0.2 seconds after the last audible one is silent,
        // and being silent it does not restart the delay. The test needs m_lastInstance, so the
        // delay lapses once that instance is stopped.
        if (m_repeatDelay != 0.0f && m_lastInstance &&
            static_cast<float>(now - m_lastStart) / 1000000.0f < m_repeatDelay)
            rumble->begin = rumble->end = 0.0f;
        if (rumble->begin != 0.0f || rumble->end != 0.0f) {
            m_lastInstance = instance;
            m_lastStart = now;
        }
    }
    const float elapsed = instance->parent ? instance->parent->elapsed : 0.0f;
    // The age includes this frame's dt: startTime 2, elapsed 2.4 and dt 0.1 give 0.5, which is
    // half way through a duration of 1. A duration of 0 or below counts as complete at once.
    const float into = dt + elapsed - instance->startTime;
    const float ratio = rumble->duration > 0.0f ? into / rumble->duration : 1.0f;
    const float t = ratio < 1.0f ? ratio : 1.0f;
    // The value is only compared with zero: a frame with dt 0 adds no rumble while the curve is
    // still running.
    const float step = ratio > 1.0f ? into - rumble->duration : dt;
    if (step != 0.0f)
        if (Engine* engine = Engine::s_instance())
            engine->addClientRumble(-1, m_rotor,
                eiBezierLerp::s_curve(rumble->begin, rumble->end - rumble->begin, m_controls[0], m_controls[1], t));
    if (t >= 1.0f)
        _finishInstance(instance, owner);
}

void eiRumble::stopInstance(EffectItemInstance* instance, Object* owner)
{
    // Cleared before the base stops the instance, so the item keeps no pointer to an instance that
    // has ended.
    if (m_lastInstance == instance)
        m_lastInstance = nullptr;
    objEffectItem::stopInstance(instance, owner);
}

float eiRumble::getDuration(const EffectItemInstance* instance)
{
    return reinterpret_cast<const RumbleInstance*>(instance)->duration;
}
