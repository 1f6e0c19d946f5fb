#ifndef MUSIC_SONG_H
#define MUSIC_SONG_H

// The tracker song player shared by the module codecs: song data, song
// channels, voices, tick timing from speed and BPM, the voice update step,
// the length scan and the codec callbacks every tracker codec installs.
// Each format supplies its loader and its row and tick effects.

#include <atomic>
#include <cstdint>

#include <new>

#include "audio/codecs/aud_codechost.h"
#include "audio/codecs/music_channel.h"
#include "audio/codecs/music_reader.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"

namespace AUD {

class ChannelGroupI;
class ChannelI;
class ChannelPool;
class ChannelReal;
class ChannelSound;
class ChannelSoftware;
class DSPI;
class SoundI;
class SystemI;

// A sample's PCM as the loaders decode it (float frames, 1 or 2 channels
// interleaved); the song hands it to a sound of the system once loaded.
struct MusicSampleData {
    float* frames = nullptr;  // pool memory, freed once the sound holds the data
    unsigned int length = 0;  // frames
    int channels = 1;
    unsigned int loopStart = 0;
    unsigned int loopEnd = 0;  // exclusive; 0 when the sample does not loop
    int loopMode = 0;  // 0 off, 1 forward, 2 ping-pong
};

enum { MUSIC_LOOP_OFF = 0, MUSIC_LOOP_NORMAL = 1, MUSIC_LOOP_PINGPONG = 2 };

struct MusicNote {
    uint8_t note;  // 0 none; codec values for key-off and cut
    uint8_t instrument;  // 0 none, else 1-based
    uint8_t volume;  // 0 none; codec encoding
    uint8_t effect;
    uint8_t parameter;
};

struct MusicPattern {
    int rows;
    MusicNote* notes;  // rows × song channels, row-major
};

struct MusicSample {
    MusicSampleData data;
    SoundI* sound;  // none for an empty sample
    unsigned int c2speed;  // Hz of middle C
    int defaultVolume;  // 0..64
    unsigned int loopStart;  // as the player sees them (frames)
    unsigned int loopLength;
    int relativeNote;  // XM
    int finetune;  // XM, −128..127
    int pan;  // XM, 0..255
    int globalVolume;  // IT, 0..64
    int vibratoSpeed, vibratoDepth, vibratoRate, vibratoType;  // IT auto-vibrato
    char name[32];
};

struct MusicEnvelopeState {
    int tick;
    int point;
    int value;  // 0..64 volume, 0..64 pan (32 centre)
    bool stopped;
    int value16;  // 16.16 while between points
    int delta;
};

enum { MUSIC_FREQ = 0x01, MUSIC_VOLUME = 0x02, MUSIC_PAN = 0x04, MUSIC_TRIGGER = 0x08, MUSIC_STOP = 0x20 };

class MusicSong;

struct MusicVirtualChannel {
    int index;
    bool inUse;
    bool alternate;  // which real channel takes the next note
    ChannelI* channel;  // the voice's channel object (the song owns it)
    ChannelReal* real;  // the real channel now sounding
    ChannelReal* previous;  // the one the last note ramps out on
    ChannelSound* previousSound;  // and the sound it played
    const MusicSample* sample;
    unsigned int flags;
    int period;
    int volume;  // 0..64
    int pan;  // 0..255
    int volumeDelta;
    int periodDelta;
    unsigned int sampleOffset;
    MusicEnvelopeState envVolume, envPan;
    int fadeoutVolume;
    bool keyOff;
    int autoVibratoPosition, autoVibratoSweep;
    // Several voices per channel (IT): the channel that owns the voice, and
    // whether a newer note has pushed it aside.
    int owner;
    bool background;
    bool fading;
    int newNoteAction;
    int envelopeFlags;  // copy of the instrument's volume-envelope flags
    int panDelta;
    int sampleGlobalVolume;
    int instrument;
    int note;
    int sampleIndex;
    bool filterOn;
    bool reverse;  // IT: plays towards the start
    MusicEnvelopeState envPitch;
};

struct MusicChannel {
    MusicVirtualChannel* voice;  // null until a note allocates one
    int defaultPan;
    int defaultVolume;
    float channelVolume;
    int lastInstrument;  // 0-based
    int lastNote;
    int notePeriod;
    int lastEffect;
    int portaTarget;
    int portaSpeed;
    int vibratoPosition, vibratoSpeed, vibratoDepth;
    int tremoloPosition, tremoloSpeed, tremoloDepth;
    int waveControl;
    int loopRow, loopCount;
    int sampleOffsetMemory;
    // S3M and XM memories.
    int volumeSlideMemory, portaMemory, portaUpMemory, portaDownMemory;
    int finePortaUpMemory, finePortaDownMemory, extraFineUpMemory, extraFineDownMemory;
    int fineVolumeUpMemory, fineVolumeDownMemory, globalSlideMemory, panSlideMemory;
    int tremorOn, tremorOff, tremorCount;
    int arpeggioMemory;
    int retrigInterval, retrigVolume, retrigCount;
    int volumeBeforeRow, periodBeforeRow;
    const MusicSample* sample;  // the sample of the current note
    int instrumentVolume;  // XM: instrument chosen on this channel
};

class MusicSong {
public:
    static const unsigned int finetuneSpeeds[16];
    static const uint32_t s_periodTable[132];
    static const uint8_t s_sineTable[32];
    static const int8_t s_fineSineTable[256];
    // One state for every song; atomic so songs on two threads never race.
    static std::atomic<uint32_t> s_randomSeed;
    static int random();
    static unsigned int finetuneToC2Speed(unsigned int finetune);

    static const int MAX_CHANNELS = 64;
    // The per-voice unit type (the resonant low-pass).
    static const int VOICE_UNIT_TYPE = 4;

    explicit MusicSong(Codec* codec);
    virtual ~MusicSong();

    // The song a tracker codec's state leads to.
    static MusicSong* of(AUD_CODEC_STATE* state);

    // One tick of the format; audible false while scanning the length.
    virtual void update(bool audible);
    virtual void updateRow(bool audible) = 0;
    virtual void updateTick() = 0;
    // The ticks after the first of the formats whose effects act per song
    // channel: each channel's voice (or the dummy voice) starts the tick
    // clean, takes the channel's tick effect and is updated.
    void tickSongChannels();
    virtual void tickChannelEffect(MusicChannel&, MusicVirtualChannel&, const MusicNote&) { }
    virtual float volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const = 0;
    virtual float panOf(const MusicVirtualChannel& voice) const;
    virtual float frequencyOf(int period) const;
    // Format state reset at every play, and the first step of a song that
    // has just been reset (IT finds its first playable order there).
    virtual void onPlay() { }
    virtual void startSong() { }
    // Sample sounds of the format's sample records (XM keeps them per instrument).
    virtual AUD_RESULT createSampleSounds();
    virtual void releaseSampleSounds();
    // The target unit and what the read pulls (IT puts a mixdown unit and
    // its embedded effects above the target).
    virtual AUD_RESULT buildOutputUnits();
    // Per-voice units (IT's resonant filters), one per real channel.
    virtual bool wantsVoiceUnits() const { return false; }
    virtual void releaseOutputUnits();
    // A unit of the song's own graph, active, at the output rate.
    AUD_RESULT createUnit(const char* name, int category, int channels, int format, DSPI** unit);
    virtual const char* targetUnitName() const { return "AUD Music Target Unit"; }
    // Stops the song and releases its voices, units and sample sounds.
    void close();

    void play(bool audible);
    void stop();
    void setBPM(int bpm);
    void recomputeTick();
    MusicVirtualChannel* allocVirtualChannel(MusicChannel& channel);
    // Starts the voice's sample on the voice's other real channel; the last
    // note ramps out on the first. addUnit puts the voice's unit under the
    // channel; group none plays into the song's group.
    AUD_RESULT playSound(MusicVirtualChannel& voice, bool addUnit = false, ChannelGroupI* group = nullptr);
    void updateVoice(MusicChannel& channel, MusicVirtualChannel& voice);
    // The voice's channel object, for levels, pitch and position.
    void setVoiceVolume(MusicVirtualChannel& voice, float volume);
    void setVoicePan(MusicVirtualChannel& voice, float pan);
    void setVoiceFrequency(MusicVirtualChannel& voice, float hz);
    void stopVoice(MusicVirtualChannel& voice);
    bool voicePlaying(const MusicVirtualChannel& voice) const;
    // The voice's unit under its sounding real channel (none without one).
    DSPI* voiceUnit(const MusicVirtualChannel& voice) const;
    void removeVoiceUnit(MusicVirtualChannel& voice);
    // Stops the real channel a voice's last note ramped out on.
    void endPrevious(MusicVirtualChannel& voice);

    // Loader helpers.
    AUD_RESULT allocChannels(int count);
    AUD_RESULT allocPatterns(int count);
    AUD_RESULT allocSamples(int count);
    AUD_RESULT allocPatternNotes(MusicPattern& pattern, int rows);
    float* allocFrames(MusicSampleData& data, unsigned int frames, int channels);
    // The sound of one sample record, made from its decoded frames.
    AUD_RESULT makeSampleSound(MusicSample& sample) { return createSampleSound(sample); }
    static void releaseSampleSound(MusicSample& sample);
    void setSampleLoop(MusicSample& sample, unsigned int loopStart, unsigned int loopLength, int mode);
    // The common tail of every loader: wave format, voices, length scan, play.
    // The voices a song asks for (0: one per song channel).
    int voicesFor(void*) const { return 0; }
    // voices 0: one per song channel.
    AUD_RESULT finishOpen(unsigned int mode, void* createinfo, int voices = 0);
    void addTag(const char* name, const void* data, unsigned int length, int dataType);

    // Modulator waveforms 0 sine, 1 ramp, 2 square, 3 random at positions
    // −32..31, and the position step that wraps at 32.
    static int waveValue(int waveform, int position);
    static int advancePosition(int position, int speed);
    // Retrigger volume change by its code; the scream-tracker table silences
    // at 6 and leaves 14 alone where the others scale by 2/3 and 3/2.
    static int retriggerVolume(int volume, int code, bool screamTracker);
    // IT's period table: one octave below the shared table, then the table.
    static uint32_t extendedPeriod(int index);

    // Effect steps shared by the formats (period scale of the period table).
    int periodOf(int note, const MusicSample* sample) const;
    static void vibratoStep(MusicChannel& channel, MusicVirtualChannel& voice, int scale);
    // randomWave: waveform 3 draws random values (else it is a sine).
    static void tremoloStep(MusicChannel& channel, MusicVirtualChannel& voice, bool randomWave = false);
    static void tonePortaStep(MusicChannel& channel, MusicVirtualChannel& voice, int step);
    // Pattern loop: y 0 marks the loop row, otherwise counts down and jumps back.
    void patternLoop(MusicChannel& channel, int y);
    // B and D (C in S3M): jump target of this row's B, else the next order.
    void positionJump(int order);
    void patternBreak(int row);

    // Row bookkeeping shared by the formats: the note row and the visited marks.
    // false when the row was played before (the song is then finished).
    bool enterRow();
    MusicNote* rowNotes();
    void clearVisited(int order, int fromRow, int toRow);
    int patternRows() const;

    // Codec callbacks.
    AUD_RESULT read(void* buffer, unsigned int size, unsigned int* read);
    AUD_RESULT setPosition(unsigned int position, unsigned int unit);
    AUD_RESULT getLength(unsigned int* length, unsigned int unit) const;
    AUD_RESULT getPosition(unsigned int* position, unsigned int unit) const;

    static void installCallbacks(AUD_CODEC_DESCRIPTION_EX* description);
    static AUD_RESULT getHardwareMusicChannelCallback(AUD_CODEC_STATE* state, void** channel);

    Codec* mCodec;
    AUD_CODEC_WAVEFORMAT mWaveFormat {};
    int mOutputRate = 44100;

    char mName[257] = {};
    uint8_t mOrders[256] = {};
    int mNumOrders = 0;
    int mRestartOrder = 0;
    MusicPattern* mPatterns = nullptr;
    int mNumPatterns = 0;
    int mNumChannels = 0;
    MusicChannel mChannels[MAX_CHANNELS] = {};
    uint8_t mDefaultPan[MAX_CHANNELS] = {};
    uint8_t mDefaultVolume[MAX_CHANNELS] = {};
    int mDefaultSpeed = 6;
    int mDefaultBPM = 125;
    int mDefaultGlobalVolume = 64;
    MusicSample* mSamples = nullptr;
    int mNumSamples = 0;

    SystemI* mSystem = nullptr;
    int mNumVoices = 0;
    MusicVirtualChannel* mVoices = nullptr;
    ChannelI* mVoiceChannels = nullptr;  // one per voice
    // Two real channels per voice (voice i's are i and i + voices), made
    // when the voice first plays: a song seldom sounds all the voices it may.
    ChannelSoftware** mReals = nullptr;
    void** mRealMemory = nullptr;  // per voice, the block its two live in
    ChannelPool* mPool = nullptr;
    DSPI** mVoiceUnits = nullptr;  // per real channel, when the format wants them
    DSPI* mTarget = nullptr;  // the real channels mix into it
    DSPI* mReadUnit = nullptr;  // the unit the read pulls
    ChannelGroupI* mGroup = nullptr;  // the song's group: every voice plays in it
    unsigned int mReadTick = 1;
    int mReadFrames = 1024;  // one mix block at most per pull
    bool mPullBoth = false;  // IT: the request lock around the pull as well
    // Built on first request, in place, and destroyed with the song.
    alignas(ChannelMusic) unsigned char mMusicChannelStorage[sizeof(ChannelMusic)] = {};
    ChannelMusic* mMusicChannel = nullptr;
    ChannelMusic* musicChannel();

    int mSamplesPerTick = 882;
    int mSamplesLeft = 0;
    unsigned int mPCMPosition = 0;
    float mSpeedMultiplier = 1.0f;
    float mPanSeparation = 0.8f;

    int mSpeed = 6;
    int mBPM = 125;
    int mGlobalVolume = 64;
    int mTick = 0;
    int mRow = 0;
    int mOrder = 0;
    int mNextRow = -1;
    int mNextOrder = -1;
    int mPatternDelay = 0;
    bool mPlaying = false;
    bool mFinished = false;
    bool mRevisited = false;  // finished by coming back to a played row
    bool mLooping = false;
    bool mLinearFrequency = false;
    bool mFinishOnSpeedZero = true;
    uint8_t* mVisited = nullptr;
    int mRowJump = -1;  // order a B of this row jumps to

    // Where a channel without a voice directs its effects; one per song, as
    // songs play on different threads.
    MusicVirtualChannel mDummyVoice {};
    static MusicSample s_dummySample;

private:
    bool mClosed = false;
    AUD_RESULT createVoices();
    AUD_RESULT makeReals(int voice);
    int realIndex(const MusicVirtualChannel& voice, const ChannelReal* real) const;
    // One block of the read unit into the caller's buffer.
    AUD_RESULT pull(unsigned char* out, unsigned int frames);
    AUD_RESULT createSampleSound(MusicSample& sample);
    void releaseOutput();
};

// Fills a tracker codec's description: the shared callbacks, its name, type and open.
void describeMusicCodec(AUD_CODEC_DESCRIPTION_EX* description, const char* name, int type, AUD_CODEC_OPENCALLBACK open);
// Loads the whole file; FORMAT unless accepts says the bytes are this format.
AUD_RESULT loadModuleBytes(
    AUD_CODEC_STATE* state, int soundType, bool (*accepts)(const MusicBytes&), MusicBytes* bytes);

// Memory and construction of a song inside a codec instance: the instance
// keeps only the pointer, so a zeroed instance closes safely.
struct MusicCodecMembers {
    MusicSong* song;
};

AUD_RESULT musicCodecClose(AUD_CODEC_STATE* state);

template <class Song> Song* createSong(Codec* codec)
{
    void* memory = AUD_Calloc(sizeof(Song));
    if (!memory)
        return nullptr;
    Song* song = new (memory) Song(codec);
    codecMembers<MusicCodecMembers>(codec)->song = song;
    return song;
}

// The open callback of a tracker codec: its signature check, loader and
// voice count, then the output side and the length scan.
template <class Song> AUD_RESULT openModule(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    MusicBytes bytes;
    AUD_RESULT result = loadModuleBytes(state, Song::SOUND_TYPE, Song::accepts, &bytes);
    if (result != AUD_OK)
        return result;
    Song* song = createSong<Song>(Codec::fromState(state));
    if (!song)
        return AUD_ERR_MEMORY;
    result = song->load(bytes);
    return result != AUD_OK ? result : song->finishOpen(mode, createinfo, song->voicesFor(createinfo));
}

}  // namespace AUD

#endif
