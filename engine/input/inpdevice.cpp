/*
 * Describes one input device as a table of input records and builds instances that get a state for
 * each record. Inputs have to be added before createInstance, which walks the table once. The
 * device owns its instances and deletes them with itself.
 */
#include "engine/input/inpdevice.h"

#include <cstdio>

#include "engine/common/hashtable.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpsubsystem.h"

inpDevice::inpDevice(const char* name, int inputCount)
    : m_inputs(INPUT_BLOCK, INPUT_BLOCK), m_id(-1), m_inputCount(inputCount)
{
    m_inputs._addData(INPUT_BLOCK);
    std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

inpDevice::~inpDevice()
{
    while (m_instances.head())
        delete m_instances.popFront();
}

// The slot must already be allocated, since the record is used without a test. Only the lowest bit
// of rangeFlag counts: 3 sets the flag, 2 clears it.
inpInput* inpDevice::fill(int index, const char* name, int kind, int rangeFlag)
{
    inpInput* record = m_inputs.get(index);
    std::snprintf(record->name, sizeof(record->name), "%s", name ? name : "");
    record->kind = kind;
    record->index = index;
    record->rangeFlag = static_cast<uint8_t>(rangeFlag & 1);
    return record;
}

int inpDevice::addNextInput(const char* name, int kind, int rangeFlag)
{
    const int index = m_inputs.alloc();
    if (index < 0)
        return -1;
    fill(index, name, kind, rangeFlag);
    return index;
}

inpInput* inpDevice::addInput(int index, const char* name, int kind, int rangeFlag)
{
    // m_inputCount bounds only this form, not addNextInput. The range test comes first, so allocAt
    // gets no index outside it.
    if (index < 0 || index >= m_inputCount || m_inputs.allocAt(index) < 0)
        return nullptr;
    return fill(index, name, kind, rangeFlag);
}

int inpDevice::findInput(const char* name) const
{
    if (!name)
        return -1;
    for (int index = 0; index < m_inputs.total(); ++index) {
        const inpInput* record = m_inputs.get(index);
        // Empty slots are passed over, and the first of equal names wins.
        if (record && compareNames(record->name, name) == 0)
            return index;
    }
    return -1;
}

inpDeviceInstance* inpDevice::createInstance(int registerFlag)
{
    inpDeviceInstance* instance = memNew(MEM_MAIN, inpDeviceInstance)(this);
    for (int index = 0; index < m_inputs.total(); ++index)
        if (const inpInput* record = m_inputs.get(index))
            instance->addState(record);
    inpSubsystem* input = inpSubsystem::s_running();
    // Only the exact value 1 registers. Without a running subsystem the instance is still created
    // and returned.
    if (registerFlag == 1 && !instance->isRegistered() && input) {
        instance->setRegistered();
        input->registerInstance(instance);
    }
    m_instances.append(instance);
    return instance;
}
