#pragma once

#include <cstdint>

#include "engine/common/pool.h"
#include "engine/input/inpmainmemory.h"
#include "engine/input/inptouchevent.h"

class inpContext;
class inpDevice;
class inpListener;
class inpManager;
struct inpBinding;
struct inpInput;
struct inpItem;

// One context item bound to one input of an instance.
struct inpBindEntry {
    inpItem* item;
    inpBinding* binding;
    inpListener* listener;
    uint8_t pressed;  // bit 0: received a press not yet released
    inpBindEntry* next;
};

union inpValue {
    int32_t i;
    float f;
};

// The state of one input of an instance.
struct inpInputState {
    inpInputState() : input(nullptr), rangeFlag(0), entries(nullptr) { values[0].i = values[1].i = values[2].i = 0; }
    ~inpInputState();

    const inpInput* input;
    uint8_t rangeFlag;
    inpBindEntry* entries;  // modifier bindings first, then by listener and priority
    inpValue values[3];
    inpTouchEvent touchEvent;  // touch inputs: the fingers that are down
};

// The per-player copy of a device: the state of every input and the context
// items bound to each, which it calls when its manager hands it an event.
class inpDeviceInstance : public inpMainMemory {
public:
    enum { STATE_BLOCK = 16 };
    typedef void (*OutputCallback)(void* user, int channel, float value);
    typedef Pool<inpInputState, MEM_MAIN> StatePool;

    explicit inpDeviceInstance(inpDevice* device);
    virtual ~inpDeviceInstance();

    inpDeviceInstance(const inpDeviceInstance&) = delete;
    inpDeviceInstance& operator=(const inpDeviceInstance&) = delete;

    // Binds the context's parent first, then its items; → 1.
    virtual int bindContext(inpListener* listener, inpContext* context);
    virtual void unbindContext(inpListener* listener, inpContext* context);
    virtual void unbindAll();

    // Dispatch, one per event type; each → 1 when a handler consumed the event.
    int onButton(int user, int input, int value);
    // Whether the entry is still among the state's.
    static bool listed(const inpInputState* state, const inpBindEntry* entry);
    int onPair(int user, int input, int a, int b);
    int onTrigger(int user, int input, float x, int rangeFlag);
    int onAxis(int user, int input, float x, float y, int rangeFlag);
    int onCharacter(int user, int input, int value);
    // Takes the posted event and its points and frees them.
    int onTouches(int user, int input, inpTouchEvent* posted);
    int onMotion(int user, int input, float x, float y, float z, int rangeFlag);
    void setRangeFlag(int input, int rangeFlag);
    // Releases every held button.
    void releaseButtons(int user);

    // A state for the device's input at its index.
    void addState(const inpInput* input);
    const inpInputState* state(int input) const { return m_states.get(input); }

    void setOutput(OutputCallback callback, void* user);
    // Sends a rumble value to the output, when there is one.
    void output(int channel, float value);

    inpDevice* device() const { return m_device; }
    inpManager* manager() const { return m_manager; }
    void setManager(inpManager* manager) { m_manager = manager; }
    bool isRegistered() const { return m_registered != 0; }
    void setRegistered() { m_registered = 1; }

private:
    typedef bool (*EntryFilter)(const inpBindEntry* entry, const inpItem* item, const inpListener* listener);

    inpInputState* stateFor(const inpBinding* binding);
    void insertEntry(inpInputState* state, inpItem* item, inpBinding* binding, inpListener* listener);
    void removeEntries(inpInputState* state, const inpItem* item, const inpListener* listener);
    bool modifierHeld(const inpBindEntry* entry) const;
    // The entries whose handler serves this kind and whose listener the
    // manager's gate lets through.
    bool serves(const inpBindEntry* entry, int kind) const;
    static void convertRange(float* values, int count, int eventFlag, int inputFlag);
    void deliverTouches(int user, inpInputState* state);

    OutputCallback m_output;
    void* m_outputUser;
    StatePool m_states;
    inpDevice* m_device;
    inpManager* m_manager;
    uint8_t m_registered;
};
