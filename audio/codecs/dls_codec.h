#ifndef DLS_CODEC_H
#define DLS_CODEC_H

// Instrument banks in the Downloadable Sounds format: a RIFF form "DLS "
// whose wave pool becomes one PCM sub-sound per wave, and whose
// instrument, region and articulation tables the MIDI codec plays from.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

// The first 36 bytes of a "wsmp" chunk, as stored.
struct CodecDLSWaveSample {
    uint32_t size;
    uint16_t unityNote;
    int16_t fineTune;  // cents
    int32_t attenuation;  // 1/65536 centibel
    uint32_t options;
    uint32_t loopCount;
    uint32_t loopSize;
    uint32_t loopType;
    uint32_t loopStart;  // samples
    uint32_t loopLength;  // samples
};

struct CodecDLSConnection {
    uint16_t source;
    uint16_t control;
    uint16_t destination;
    uint16_t transform;
    int32_t scale;
};

struct CodecDLSRegion {
    uint16_t keyLow, keyHigh, velocityLow, velocityHigh, options, keyGroup;
    CodecDLSWaveSample waveSample;  // size 0: the region has none
    uint16_t linkOptions, phaseGroup;
    uint32_t linkChannel;
    uint32_t tableIndex;  // wave number in file order
    uint32_t numConnections;
    CodecDLSConnection* connections;
};

struct CodecDLSInstrument {
    char name[256];
    uint32_t numRegions;
    uint32_t bank;
    uint32_t program;
    CodecDLSRegion* regions;
    uint32_t numConnections;
    CodecDLSConnection* connections;
};

struct CodecDLSWave {
    char name[256];
    uint32_t dataOffset;
    CodecDLSWaveSample waveSample;
};

// The members of a DLS codec instance (after the base, see codecMembers).
class CodecDLS {
public:
    static constexpr unsigned int PRIORITY = 1700;
    static constexpr int SOUND_TYPE = 5;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecDLS* of(Codec* codec) { return codecMembers<CodecDLS>(codec); }
    // The bank of a codec instance, or null when it is not a DLS codec.
    static CodecDLS* ofBank(Codec* codec);

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);

    AUD_RESULT openInternal(Codec* codec);
    AUD_RESULT closeInternal(Codec* codec);
    AUD_RESULT setPositionInternal(Codec* codec, int subsound, unsigned int position);

    int mNumInstruments;
    CodecDLSInstrument* mInstruments;
    int mNumWaves;
    CodecDLSWave* mWaves;
    int mCurrentInstrument;
    int mCurrentRegion;
    int mCurrentWave;
    int mCurrentSubsound;

private:
    AUD_RESULT parseChunk(Codec* codec, File* file, const char* listType, uint64_t start, uint64_t end, int depth);
    AUD_RESULT readChunk(Codec* codec, File* file, const char* listType, const unsigned char* id, uint64_t body,
        uint32_t size, int depth);
    CodecDLSRegion* currentRegion();
    uint64_t mFileSize;
};

}  // namespace AUD

#endif
