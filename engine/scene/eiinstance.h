#pragma once

#include <cstring>

#include "engine/platform/memorymanager.h"
#include "engine/scene/objeffectitem.h"

// A zeroed instance record of an item that appends its own state to the
// header (its first member, named header).
template <class Record> EffectItemInstance* eiAllocInstance()
{
    Record* record = static_cast<Record*>(memAlloc(MEM_OBJECT, sizeof(Record)));
    memset(record, 0, sizeof(Record));
    return &record->header;
}
