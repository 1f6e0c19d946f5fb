#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/common/pool.h"

class inpDeviceInstance;

// One numbered input of a device.
struct inpInput {
    enum { NAME_SIZE = 256 };

    inpInput() : kind(0), index(-1), rangeFlag(0) { name[0] = 0; }

    char name[NAME_SIZE];  // matched ignoring case in binding texts
    int32_t kind;  // inpKind
    int32_t index;
    uint8_t rangeFlag;  // bit 0: float values expected from -1 to 1 rather than 0 to 1
};

// A named set of numbered inputs ("Keyboard" and its keys) with one instance
// per player that holds the inputs' state.
class inpDevice {
public:
    enum { NAME_SIZE = 256, INPUT_BLOCK = 16 };
    typedef Pool<inpInput, MEM_MAIN> InputPool;
    typedef LinkedList<inpDeviceInstance*, MEM_MAIN> InstanceList;

    inpDevice(const char* name, int inputCount);
    // Deletes the device's instances.
    virtual ~inpDevice();

    inpDevice(const inpDevice&) = delete;
    inpDevice& operator=(const inpDevice&) = delete;

    // → the index taken, or -1.
    virtual int addNextInput(const char* name, int kind, int rangeFlag);
    // → the record, or null for an index outside the declared count or already defined.
    virtual inpInput* addInput(int index, const char* name, int kind, int rangeFlag);

    // → the first input in index order whose name equals name ignoring case, or -1.
    int findInput(const char* name) const;
    // → the input with that index, or null.
    const inpInput* input(int index) const { return m_inputs.get(index); }
    // Upper bound of the input indices in use.
    int inputSlots() const { return m_inputs.total(); }

    // A new instance, offered to the running input subsystem when registering.
    inpDeviceInstance* createInstance(int registerFlag);

    const char* name() const { return m_name; }
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    InstanceList& instances() { return m_instances; }
    int inputCount() const { return m_inputCount; }

private:
    inpInput* fill(int index, const char* name, int kind, int rangeFlag);

    InputPool m_inputs;
    char m_name[NAME_SIZE];
    int32_t m_id;
    InstanceList m_instances;
    int32_t m_inputCount;
};
