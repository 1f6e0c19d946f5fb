/*
 * Keeps three circular lists of registered descriptions, for codecs, DSPs and outputs, and builds
 * objects from such descriptions. Registering copies the description into an allocated entry whose
 * list node points back at it, and draws the handle from one counter shared by the three lists, so
 * a handle alone names an entry. Lookups go from index to handle and from handle to the stored
 * description, which can then be passed to the matching create method. Objects, once built, are
 * not tracked here, and DSP units and outputs receive whatever system was set before they were
 * created.
 */
#include "audio/dsp/aud_pluginfactory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/dsp/aud_dspfilter.h"
#include "audio/dsp/aud_dspresampler.h"
#include "audio/dsp/aud_dspsoundcard.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/dsp/aud_dspwavetable.h"

namespace AUD {

namespace {

// Lower bounds in bytes: the largest of the bound, the description's own size and the sizeof of
// the C++ class wins.
const int MIN_CODEC_BYTES = 280;
const int MIN_FILTER_BYTES = 292;
// Only raises the size recorded in the description, because the installed constructor is given
// just the category and does its own allocating.
const int MIN_CODEC_UNIT_BYTES = 1236;

// The block may be larger than the object at its start. With mSize 100, a minimum of 292 and a
// 200-byte Unit it is 292 bytes, and 292 is written back to the description before buildDSP passes
// it to alloc(). On null the description is left as it was.
template <class Unit> DSPI* constructUnit(AUD_DSP_DESCRIPTION_EX* description, int minimum)
{
    const int bytes = std::max({description->mSize, minimum, static_cast<int>(sizeof(Unit))});
    void* memory = AUD_Calloc(static_cast<unsigned int>(bytes));
    if (!memory)
        return nullptr;
    description->mSize = bytes;
    return new (memory) Unit();
}

// One slot for the whole process. The release store pairs with the acquire load in buildDSP, so a
// thread that sees the pointer also sees what the installing thread wrote before it.
std::atomic<PluginFactory::CodecUnitConstructor> s_codecUnitConstructor {nullptr};

}  // namespace

void PluginFactory::setCodecUnitConstructor(CodecUnitConstructor constructor)
{
    s_codecUnitConstructor.store(constructor, std::memory_order_release);
}

// A head's owner is the factory, not an entry, so a walk has to stop at the head before it casts
// an owner.
PluginFactory::PluginFactory()
{
    mDSPHead.owner = this;
    mCodecHead.owner = this;
    mOutputHead.owner = this;
}

// Memory and constructor are separate steps here, so release() has to undo them separately; delete
// must not be used on a factory.
PluginFactory* PluginFactory::create()
{
    void* memory = AUD_Calloc(sizeof(PluginFactory));
    return memory ? new (memory) PluginFactory() : nullptr;
}

// Unlinking comes first: the node lives inside the entry, and its neighbours would otherwise point
// into freed memory.
template <class Entry> void PluginFactory::freeEntry(Entry* entry)
{
    entry->node.removeNode();
    entry->~Entry();
    AUD_Free(entry);
}

// Each freeEntry unlinks the first entry, so a loop ends when its head is alone. The factory then
// destroys itself, and the caller's pointer is dead on return.
AUD_RESULT PluginFactory::release()
{
    while (!mCodecHead.isEmpty())
        freeEntry(static_cast<CodecEntry*>(mCodecHead.next->owner));
    while (!mDSPHead.isEmpty())
        freeEntry(static_cast<DSPEntry*>(mDSPHead.next->owner));
    while (!mOutputHead.isEmpty())
        freeEntry(static_cast<OutputEntry*>(mOutputHead.next->owner));
    this->~PluginFactory();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT PluginFactory::setSystem(DSPSystem* system)
{
    mSystem = system;
    return AUD_OK;
}

AUD_RESULT PluginFactory::setPluginPath(const char* path)
{
    // The limit counts the terminator: 255 characters fit, 256 are refused. The strcpy below
    // relies on this test.
    if (!path || std::strlen(path) >= static_cast<size_t>(PATH_LENGTH))
        return AUD_ERR_INVALID_PARAM;
    std::strcpy(mPluginPath, path);
    return AUD_OK;
}

AUD_RESULT PluginFactory::registerCodec(
    const AUD_CODEC_DESCRIPTION_EX* description, unsigned int* handle, unsigned int priority)
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(sizeof(CodecEntry));
    if (!memory)
        return AUD_ERR_MEMORY;
    CodecEntry* entry = new (memory) CodecEntry();
    entry->description = *description;
    // The argument replaces any priority in the caller's description, and the walk below sorts by
    // this stored value.
    entry->description.priority = priority;
    // Unregistering does not wind the counter back, so a removed entry's handle is not given to
    // the next one.
    entry->description.handle = mNextHandle++;
    entry->node.owner = entry;

    // Before the first strictly greater priority: equal ones keep their
    // registration order, and the head's sentinel ends the walk.
    LinkedListNode* at = mCodecHead.next;
    // With priorities 10, 20, 20, 30 in the list, a new 20 passes both equal entries and stops at
    // 30. If nothing is greater the walk ends at the head, and inserting before the head appends.
    while (at != &mCodecHead && static_cast<CodecEntry*>(at->owner)->description.priority <= priority)
        at = at->next;
    entry->node.addBefore(at);
    if (handle)
        *handle = entry->description.handle;
    return AUD_OK;
}

AUD_RESULT PluginFactory::registerDSP(const AUD_DSP_DESCRIPTION_EX* description, unsigned int* handle)
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(sizeof(DSPEntry));
    if (!memory)
        return AUD_ERR_MEMORY;
    DSPEntry* entry = new (memory) DSPEntry();
    AUD_DSP_DESCRIPTION_EX& d = entry->description;
    d = *description;
    // The name is taken as a string: whatever follows its end is not copied.
    std::memset(d.name, 0, sizeof(d.name));
    std::memcpy(d.name, description->name, strnlen(description->name, sizeof(d.name) - 1));
    // The struct copy brought along the caller's link pointers, which mean nothing in this list.
    d.registrynext = d.registryprev = d.registrydata = nullptr;
    d.mHandle = mNextHandle++;
    entry->node.owner = entry;
    // In a circular list, before the head means last, so DSPs keep their registration order.
    entry->node.addBefore(&mDSPHead);
    if (handle)
        *handle = d.mHandle;
    return AUD_OK;
}

AUD_RESULT PluginFactory::registerOutput(const AUD_OUTPUT_DESCRIPTION_EX* description, unsigned int* handle)
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(sizeof(OutputEntry));
    if (!memory)
        return AUD_ERR_MEMORY;
    OutputEntry* entry = new (memory) OutputEntry();
    entry->description = *description;
    entry->description.mHandle = mNextHandle++;
    entry->node.owner = entry;
    entry->node.addBefore(&mOutputHead);
    if (handle)
        *handle = entry->description.mHandle;
    return AUD_OK;
}

// The handleOf overloads hide that codecs name the field handle and the other kinds mHandle.
template <class Entry> Entry* PluginFactory::findEntry(const LinkedListNode& head, unsigned int handle)
{
    for (const LinkedListNode* n = head.next; n != &head; n = n->next) {
        Entry* entry = static_cast<Entry*>(n->owner);
        if (handleOf(entry) == handle)
            return entry;
    }
    return nullptr;
}

// The order of the three searches does not matter, since no two lists share a handle. Description
// pointers obtained earlier from getCodec, getDSP or getOutput point into the freed entry and die
// with it.
AUD_RESULT PluginFactory::unregister(unsigned int handle)
{
    if (OutputEntry* o = findEntry<OutputEntry>(mOutputHead, handle)) {
        freeEntry(o);
        return AUD_OK;
    }
    if (CodecEntry* c = findEntry<CodecEntry>(mCodecHead, handle)) {
        freeEntry(c);
        return AUD_OK;
    }
    if (DSPEntry* d = findEntry<DSPEntry>(mDSPHead, handle)) {
        freeEntry(d);
        return AUD_OK;
    }
    return AUD_ERR_PLUGIN_MISSING;
}

int PluginFactory::countOf(const LinkedListNode& head)
{
    int count = 0;
    for (const LinkedListNode* n = head.next; n != &head; n = n->next)
        ++count;
    return count;
}

// With three entries, index 2 gives the third and index 3 lands on the head, which becomes null. A
// negative index is refused up front because the loop would not run and would yield the first
// entry.
const LinkedListNode* PluginFactory::nodeAt(const LinkedListNode& head, int index)
{
    if (index < 0)
        return nullptr;
    const LinkedListNode* n = head.next;
    for (; n != &head && index > 0; n = n->next)
        --index;
    return n == &head ? nullptr : n;
}

AUD_RESULT PluginFactory::getNumCodecs(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = countOf(mCodecHead);
    return AUD_OK;
}

AUD_RESULT PluginFactory::getNumDSPs(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = countOf(mDSPHead);
    return AUD_OK;
}

AUD_RESULT PluginFactory::getNumOutputs(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = countOf(mOutputHead);
    return AUD_OK;
}

// An index is only a position and shifts when entries come or go; the handle stays with its entry.
template <class Entry> AUD_RESULT PluginFactory::handleAt(const LinkedListNode& head, int index, unsigned int* handle)
{
    if (!handle)
        return AUD_ERR_INVALID_PARAM;
    const LinkedListNode* n = nodeAt(head, index);
    if (!n)
        return AUD_ERR_INVALID_PARAM;
    *handle = handleOf(static_cast<const Entry*>(n->owner));
    return AUD_OK;
}

// Index 0 is the codec with the lowest priority number.
AUD_RESULT PluginFactory::getCodecHandle(int index, unsigned int* handle) const
{
    return handleAt<CodecEntry>(mCodecHead, index, handle);
}

AUD_RESULT PluginFactory::getDSPHandle(int index, unsigned int* handle) const
{
    return handleAt<DSPEntry>(mDSPHead, index, handle);
}

AUD_RESULT PluginFactory::getOutputHandle(int index, unsigned int* handle) const
{
    return handleAt<OutputEntry>(mOutputHead, index, handle);
}

// The result points at the registry's own copy, not a new one, and is valid until the entry is
// unregistered or the factory released. It is cleared before the search, so an unknown handle
// leaves null.
AUD_RESULT PluginFactory::getCodec(unsigned int handle, AUD_CODEC_DESCRIPTION_EX** description) const
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    *description = nullptr;
    CodecEntry* entry = findEntry<CodecEntry>(mCodecHead, handle);
    if (!entry)
        return AUD_ERR_PLUGIN_MISSING;
    *description = &entry->description;
    return AUD_OK;
}

// Building from this pointer with createDSP can change the stored copy, because buildDSP writes
// the size into it.
AUD_RESULT PluginFactory::getDSP(unsigned int handle, AUD_DSP_DESCRIPTION_EX** description) const
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    *description = nullptr;
    DSPEntry* entry = findEntry<DSPEntry>(mDSPHead, handle);
    if (!entry)
        return AUD_ERR_PLUGIN_MISSING;
    *description = &entry->description;
    return AUD_OK;
}

AUD_RESULT PluginFactory::getOutput(unsigned int handle, AUD_OUTPUT_DESCRIPTION_EX** description) const
{
    if (!description)
        return AUD_ERR_INVALID_PARAM;
    *description = nullptr;
    OutputEntry* entry = findEntry<OutputEntry>(mOutputHead, handle);
    if (!entry)
        return AUD_ERR_PLUGIN_MISSING;
    *description = &entry->description;
    return AUD_OK;
}

AUD_RESULT PluginFactory::createCodec(const AUD_CODEC_DESCRIPTION_EX* description, Codec** codec)
{
    if (!description || !codec)
        return AUD_ERR_INVALID_PARAM;
    const int bytes = std::max({description->size, MIN_CODEC_BYTES, static_cast<int>(sizeof(Codec))});
    void* memory = AUD_Calloc(static_cast<unsigned int>(bytes));
    if (!memory)
        return AUD_ERR_MEMORY;
    Codec* made = new (memory) Codec();
    // The codec holds its own copy, so unregistering the entry later does not disturb it.
    made->mDescription = *description;
    if (!made->mDescription.getwaveformat)
        made->mDescription.getwaveformat = Codec::defaultGetWaveFormat;
    *codec = made;
    return AUD_OK;
}

// The caller must set *unit first: null asks for a new object chosen by category, anything else is
// set up in place. On failure *unit is not written.
AUD_RESULT PluginFactory::buildDSP(DSPSystem* system, AUD_DSP_DESCRIPTION_EX* description, DSPI** unit)
{
    if (!description || !unit)
        return AUD_ERR_INVALID_PARAM;
    DSPI* made = *unit;
    // Remembered now because made is about to change, and the error path may release only an
    // object built here.
    const bool ours = made == nullptr;
    // A unit built in the caller's memory sizes itself by the system at alloc.
    if (!ours && !made->getSystem())
        made->setSystem(system);
    if (ours) {
        const int category = description->mCategory;
        // A bad category is a parameter error, while 3 and 4 are in range but refused below as a
        // format that cannot be built.
        if (category < 0 || category > 8)
            return AUD_ERR_INVALID_PARAM;
        switch (category) {
        case AUD_DSP_CATEGORY_FILTER: made = constructUnit<DSPFilter>(description, MIN_FILTER_BYTES); break;
        case AUD_DSP_CATEGORY_SOUNDCARD: made = constructUnit<DSPSoundCard>(description, MIN_FILTER_BYTES); break;
        case AUD_DSP_CATEGORY_WAVETABLE: made = constructUnit<DSPWaveTable>(description, MIN_FILTER_BYTES); break;
        case AUD_DSP_CATEGORY_INPUT_RESAMPLER:
            made = constructUnit<DSPInputResampler>(description, MIN_FILTER_BYTES);
            break;
        case 3:
        case 4: return AUD_ERR_FORMAT;
        default: {
            // Codec units: the decoders live above this registry.
            const CodecUnitConstructor construct = s_codecUnitConstructor.load(std::memory_order_acquire);
            if (!construct)
                return AUD_ERR_PLUGIN_MISSING;
            made = construct(category);
            if (made)
                description->mSize = std::max(description->mSize, MIN_CODEC_UNIT_BYTES);
            break;
        }
        }
        // Reached with null from any of the constructors above, the installed one included.
        if (!made)
            return AUD_ERR_MEMORY;
        made->setSystem(system);
    }
    AUD_RESULT result = made->alloc(description);
    // The description's callback runs only after alloc() succeeds, as it is handed the unit's
    // state. Its failure undoes the unit just like a failed alloc().
    if (result == AUD_OK && description->create)
        result = description->create(made->getState());
    if (result != AUD_OK) {
        if (ours)
            made->releasePlugin();
        return result;
    }
    *unit = made;
    return AUD_OK;
}

AUD_RESULT PluginFactory::createDSP(AUD_DSP_DESCRIPTION_EX* description, DSPI** unit)
{
    return buildDSP(mSystem, description, unit);
}

// The polling flag picks the class, and the block is at least as large as that class. *output is
// cleared first and set last, so it stays null when memory runs out.
AUD_RESULT PluginFactory::createOutput(const AUD_OUTPUT_DESCRIPTION_EX* description, Output** output)
{
    if (!description || !output)
        return AUD_ERR_INVALID_PARAM;
    *output = nullptr;
    const bool polled = description->polling != 0;
    const int minimum = static_cast<int>(polled ? sizeof(OutputPolled) : sizeof(Output));
    const int bytes = std::max(description->mSize, minimum);
    void* memory = AUD_Calloc(static_cast<unsigned int>(bytes));
    if (!memory)
        return AUD_ERR_MEMORY;
    Output* made = polled ? static_cast<Output*>(new (memory) OutputPolled()) : new (memory) Output();
    made->setDescription(*description);
    made->setSystem(mSystem);
    // Runs last, once the description and the system are in place.
    made->prepareState();
    *output = made;
    return AUD_OK;
}

}  // namespace AUD
