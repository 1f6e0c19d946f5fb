#ifndef AUD_PLUGINFACTORY_H
#define AUD_PLUGINFACTORY_H

#include "audio/core/aud_codec.h"
#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_output.h"
#include "audio/dsp/aud_dsp_description.h"

namespace AUD {

class DSPI;
class DSPSystem;

// Copies of every codec, DSP and output description a system knows, with
// handles unique across the three kinds, and the instances built from them.
// Codecs stay in ascending priority, the order the create path probes them.
class PluginFactory {
public:
    static const int PATH_LENGTH = 256;

    // A registry from the pool; null when out of memory.
    static PluginFactory* create();
    // Unregisters every codec, DSP and output, then frees the registry.
    AUD_RESULT release();

    AUD_RESULT setSystem(DSPSystem* system);
    DSPSystem* getSystem() const { return mSystem; }
    AUD_RESULT setPluginPath(const char* path);
    const char* getPluginPath() const { return mPluginPath; }

    AUD_RESULT registerCodec(const AUD_CODEC_DESCRIPTION_EX* description, unsigned int* handle, unsigned int priority);
    AUD_RESULT registerDSP(const AUD_DSP_DESCRIPTION_EX* description, unsigned int* handle);
    AUD_RESULT registerOutput(const AUD_OUTPUT_DESCRIPTION_EX* description, unsigned int* handle);
    AUD_RESULT unregister(unsigned int handle);

    AUD_RESULT getNumCodecs(int* count) const;
    AUD_RESULT getNumDSPs(int* count) const;
    AUD_RESULT getNumOutputs(int* count) const;
    AUD_RESULT getCodecHandle(int index, unsigned int* handle) const;
    AUD_RESULT getDSPHandle(int index, unsigned int* handle) const;
    AUD_RESULT getOutputHandle(int index, unsigned int* handle) const;
    AUD_RESULT getCodec(unsigned int handle, AUD_CODEC_DESCRIPTION_EX** description) const;
    AUD_RESULT getDSP(unsigned int handle, AUD_DSP_DESCRIPTION_EX** description) const;
    AUD_RESULT getOutput(unsigned int handle, AUD_OUTPUT_DESCRIPTION_EX** description) const;

    AUD_RESULT createCodec(const AUD_CODEC_DESCRIPTION_EX* description, Codec** codec);
    // A unit already in *unit is built in place in the caller's memory.
    AUD_RESULT createDSP(AUD_DSP_DESCRIPTION_EX* description, DSPI** unit);
    AUD_RESULT createOutput(const AUD_OUTPUT_DESCRIPTION_EX* description, Output** output);

    // Unit building shared with a graph that has no registry.
    static AUD_RESULT buildDSP(DSPSystem* system, AUD_DSP_DESCRIPTION_EX* description, DSPI** unit);
    // Builds the object of a codec unit of a category (1, 2, 5); installed
    // by the system, which knows the decoders, before any unit is built.
    typedef DSPI* (*CodecUnitConstructor)(int category);
    static void setCodecUnitConstructor(CodecUnitConstructor constructor);

private:
    PluginFactory();
    ~PluginFactory() = default;

    struct CodecEntry {
        AUD_CODEC_DESCRIPTION_EX description;
        LinkedListNode node;
    };
    struct DSPEntry {
        AUD_DSP_DESCRIPTION_EX description;
        LinkedListNode node;
    };
    struct OutputEntry {
        AUD_OUTPUT_DESCRIPTION_EX description;
        LinkedListNode node;
    };

    char mPluginPath[PATH_LENGTH] = {};
    LinkedListNode mDSPHead;
    LinkedListNode mCodecHead;
    LinkedListNode mOutputHead;
    DSPSystem* mSystem = nullptr;
    unsigned int mNextHandle = 1;

    static int countOf(const LinkedListNode& head);
    static const LinkedListNode* nodeAt(const LinkedListNode& head, int index);
    static unsigned int handleOf(const CodecEntry* entry) { return entry->description.handle; }
    static unsigned int handleOf(const DSPEntry* entry) { return entry->description.mHandle; }
    static unsigned int handleOf(const OutputEntry* entry) { return entry->description.mHandle; }
    template <class Entry> static Entry* findEntry(const LinkedListNode& head, unsigned int handle);
    template <class Entry> static AUD_RESULT handleAt(const LinkedListNode& head, int index, unsigned int* handle);
    template <class Entry> static void freeEntry(Entry* entry);
};

}  // namespace AUD

#endif
