#ifndef MIDI_CODEC_H
#define MIDI_CODEC_H

// Standard MIDI Files played with the instruments of a DLS bank: a small
// synthesizer behind the codec interface. Each read runs the song's events
// block by block and mixes its voices into the caller's buffer.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

struct AUD_SOUND_CREATEINFO;

namespace AUD {

class SoundI;
struct MidiSong;

// One bank in use, shared by every song of a system that names it.
struct CodecMIDIDLSEntry {
    char name[256];
    SystemI* system;
    SoundI* sound;
    int references;
    CodecMIDIDLSEntry* next;
    CodecMIDIDLSEntry* prev;
};

// The members of a MIDI codec instance (after the base, see codecMembers).
class CodecMIDI {
public:
    static constexpr unsigned int PRIORITY = 1600;
    static constexpr int SOUND_TYPE = 10;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecMIDI* of(Codec* codec) { return codecMembers<CodecMIDI>(codec); }
    // The song of a codec instance, or null when it is not an open MIDI codec.
    static MidiSong* songOf(Codec* codec);
    // Banks in use, for tests and memory reports.
    static int bankCount();

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT getMusicNumChannelsCallback(AUD_CODEC_STATE* state, int* count);
    static AUD_RESULT setMusicChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float volume);
    static AUD_RESULT getMusicChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float* volume);
    static AUD_RESULT setMusicSpeedCallback(AUD_CODEC_STATE* state, float speed);
    static AUD_RESULT getMusicSpeedCallback(AUD_CODEC_STATE* state, float* speed);

    AUD_RESULT openInternal(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* info);
    AUD_RESULT closeInternal(Codec* codec);
    AUD_RESULT readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read);
    AUD_RESULT setPositionInternal(unsigned int position);

    MidiSong* mSong;  // built at open; the instance is zeroed, not constructed
};

}  // namespace AUD

#endif
