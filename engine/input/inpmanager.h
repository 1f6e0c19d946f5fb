#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/common/pool.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpmainmemory.h"
#include "engine/runtime/inplistener.h"

class inpContext;
class inpTouchEvent;

// One queued input event.
struct inpEvent {
    inpDeviceInstance* instance;  // null for an event without device
    int32_t input;  // -1 for an event without input
    int32_t poolIndex;
    int32_t type;  // inpKind
    inpEvent* source;  // dropped when its source is a consumed character
    inpValue values[3];
    inpTouchEvent* touches;  // type INP_TOUCHES
    uint8_t rangeFlag;
};

// A client's input: the device instances given to it, the events posted to
// it and the contexts its objects bound. Main thread only.
class inpManager : public inpMainMemory {
public:
    enum { EVENT_BLOCK = 3 };

    // The callbacks get the user data, the device's name and how many of the
    // manager's instances belong to a device of that name.
    typedef int (*DeviceCallback)(void* user, const char* deviceName, int count);

    struct ContextBinding {
        inpListener* listener;
        inpContext* context;
    };

    explicit inpManager(int userValue);
    // Frees what is still queued; the instances are not deleted.
    virtual ~inpManager();

    inpManager(const inpManager&) = delete;
    inpManager& operator=(const inpManager&) = delete;

    // → the queued event, or null while no context is bound (the poster then
    // keeps what it passed).
    inpEvent* postEvent(inpDeviceInstance* instance, int input, int value);
    inpEvent* postTouchEvent(inpDeviceInstance* instance, int input, inpTouchEvent* event);
    // A queued event of any type whose values the poster fills; null as above.
    inpEvent* allocEvent(inpDeviceInstance* instance, int input, int type);

    void addRumble(int channel, float amount);

    // → 1, or 0 when the pair is bound already.
    int bindContext(inpListener* listener, inpContext* context);
    void unbindContext(inpListener* listener, inpContext* context);

    void addDevice(inpDeviceInstance* instance);
    void removeDevice(inpDeviceInstance* instance);
    // Drops an instance that is being deleted, without callbacks.
    void forgetDevice(inpDeviceInstance* instance);
    void setDeviceCallbacks(void* user, DeviceCallback added, DeviceCallback removed);
    // While a gate is set, only listeners it answers non-zero for receive
    // input (a question that must be answered before anything else).
    typedef int (*Gate)(void* user, inpListener* listener);
    void setGate(Gate gate, void* user);
    bool admits(inpListener* listener) const { return !m_gate || m_gate(m_gateUser, listener) != 0; }
    // → the first instance of the device with that id, or null.
    inpDeviceInstance* findInstance(int deviceId) const;

    // Dispatches every queued event, then the frame's rumble; → 1.
    int update();

    int userValue() const { return m_userValue; }
    int bindingCount() const { return m_bindingCount; }
    int instanceCount() const { return static_cast<int>(m_instances.count()); }
    // The instances of the device of that name (any case).
    int countInstances(const char* deviceName) const;
    int queuedCount() const { return static_cast<int>(m_events.count()); }
    float rumble(int channel) const { return m_rumble[channel & 1]; }
    inpManager* next() const { return m_next; }
    void setNext(inpManager* next) { m_next = next; }

    typedef LinkedList<inpDeviceInstance*, MEM_MAIN> InstanceList;
    InstanceList& instances() { return m_instances; }

private:
    typedef LinkedList<inpEvent*, MEM_MAIN> EventList;
    typedef LinkedList<ContextBinding*, MEM_MAIN> BindingList;

    ContextBinding* findBinding(inpListener* listener, inpContext* context, BindingList::Node** previous) const;
    void dispatch(inpEvent* event);
    void dropSourcedBy(const inpEvent* source);
    void release(inpEvent* event);

    int32_t m_userValue;
    InstanceList m_instances;
    EventList m_events;
    BindingList m_bindings;
    Pool<inpEvent, MEM_MAIN> m_eventPool;
    int32_t m_bindingCount;
    void* m_callbackUser;
    DeviceCallback m_added;
    DeviceCallback m_removed;
    Gate m_gate;
    void* m_gateUser;
    float m_rumble[2];
    inpManager* m_next;
};
