/*
 * Plays a MIDI file as PCM: a sequencer steps through the events and voices sound the notes from a
 * shared DLS bank. Opening runs through the whole song once to learn its length and the waves it
 * needs, loads those waves and rewinds. Reads then alternate between updating one sequencer block
 * and rendering its samples, and seeking runs the same blocks without rendering. The callbacks
 * reach the song through the codec's mSong, which is null once closed, while the banks sit in one
 * list guarded by a lock.
 */
#include "audio/codecs/midi_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "audio/codecs/dls_codec.h"
#include "audio/codecs/midi_sequencer.h"
#include "audio/codecs/midi_voices.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

// Everything an open song holds; made in the pool at open.
struct MidiSong {
    MidiSequencer sequencer;
    MidiVoices voices;
    SystemI* system = nullptr;
    CodecMIDIDLSEntry* bank = nullptr;
    // mState.waveformat points here once the song is open, so closing has to clear that pointer
    // before the song is freed.
    AUD_CODEC_WAVEFORMAT waveFormat {};
    unsigned int samplesLeft = 0;  // of the block being rendered
    // Goes up with each rendered chunk, not each block, as one block may take several reads of the
    // target.
    unsigned int dspTick = 1;

    // One block: the events due, then every sounding voice.
    void update()
    {
        // Events come first, so a note that starts in this block is already there when the voices
        // are updated.
        sequencer.update();
        voices.updateChannels(sequencer.msPerBlock());
    }
    void reset(bool full)
    {
        sequencer.reset(full);
        voices.stopAll();
        // Makes the next read begin a new block instead of finishing one from before the reset.
        samplesLeft = 0;
    }
};

namespace {

const unsigned int MODE_2D = 0x8;
const unsigned int MODE_SOFTWARE = 0x40;
const unsigned int MODE_CREATESTREAM = 0x80;
// A sample holds the whole rendered song, and four bytes of delta time
// stretch a song by days; longer songs play only as streams.
const unsigned int MAX_SAMPLE_SECONDS = 600;
const unsigned int SUBSOUND_MODE = 0x48;  // software, 2D
const unsigned int ENDLESS = 0xFFFFFFFFu;
const int DEFAULT_POLYPHONY = 32;
const int TAG_FACT = 9;
const int TAG_DATA_INTEGER = 1;
const int TARGET_SPEAKER_MODE = 2;
const int TARGET_CHANNELS = 2;

// Banks are shared between songs; opens may run on the non-blocking worker.
std::recursive_mutex& bankLock()
{
    static std::recursive_mutex lock;
    return lock;
}
CodecMIDIDLSEntry* s_dlsList = nullptr;

// Finds an open bank by system and name, or opens it. The lock is held throughout, so when two
// songs ask for the same new bank at once, the second waits and takes a reference to the first
// one's entry. On failure out is not written and the list is unchanged.
AUD_RESULT acquireBank(SystemI* system, const char* name, CodecMIDIDLSEntry** out)
{
    std::lock_guard<std::recursive_mutex> guard(bankLock());
    for (CodecMIDIDLSEntry* e = s_dlsList; e; e = e->next)
        if (e->system == system && std::strncmp(e->name, name, sizeof(e->name)) == 0) {
            ++e->references;
            *out = e;
            return AUD_OK;
        }
    // Opened without loading a wave, and kept open: the songs load the
    // waves they play. Only the bank codec may take it: a song named as its
    // own bank would otherwise open itself without end.
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = name;
    info.suggestedsoundtype = CodecDLS::SOUND_TYPE;
    int none = -1;
    info.inclusionlist = &none;
    info.inclusionlistnum = 1;
    SoundI* sound = nullptr;
    AUD_RESULT result = system->createSound(name, MODE_2D, &info, &sound);
    // Passed on as they are, these two codes would read as if the song's own file were missing or
    // of another kind.
    if (result == AUD_ERR_FILE_NOTFOUND || result == AUD_ERR_FORMAT)
        return AUD_ERR_PLUGIN_RESOURCE;
    if (result != AUD_OK)
        return result;
    // A file some other codec took is no instrument bank.
    if (!sound || !CodecDLS::ofBank(sound->mCodec)) {
        if (sound)
            sound->release();
        return AUD_ERR_PLUGIN_RESOURCE;
    }
    CodecMIDIDLSEntry* entry = static_cast<CodecMIDIDLSEntry*>(AUD_Calloc(sizeof(CodecMIDIDLSEntry)));
    if (!entry) {
        sound->release();
        return AUD_ERR_MEMORY;
    }
    // At most one byte less than the field is copied, so the terminator comes from the zeroed
    // allocation.
    std::memcpy(entry->name, name, strnlen(name, sizeof(entry->name) - 1));
    entry->system = system;
    entry->sound = sound;
    entry->references = 1;
    // The walk leaves prev at the last entry, or null in an empty list; releaseBank takes that
    // null as the sign that it must move the list head.
    CodecMIDIDLSEntry** tail = &s_dlsList;
    while (*tail) {
        entry->prev = *tail;
        tail = &(*tail)->next;
    }
    *tail = entry;
    *out = entry;
    return AUD_OK;
}

// Each successful acquireBank needs one call here. The last one unlinks the entry before its sound
// and memory go, all under the lock, so no search can find a bank half released.
void releaseBank(CodecMIDIDLSEntry* entry)
{
    std::lock_guard<std::recursive_mutex> guard(bankLock());
    if (--entry->references > 0)
        return;
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        s_dlsList = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    entry->sound->release();
    AUD_Free(entry);
}

// Null both for a state without a codec and for a codec whose song is closed, so callers need one
// test.
MidiSong* songOfState(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? CodecMIDI::of(codec)->mSong : nullptr;
}

// The index-th channel that received a message while the song was measured.
CodecMIDIChannel* usedChannel(MidiSong* song, int index)
{
    // index counts used channels only: with channels 0, 3 and 9 in use, index 1 is channel 3 and
    // index 3 finds none.
    for (int i = 0; i < MidiSequencer::NUM_CHANNELS; ++i) {
        CodecMIDIChannel* channel = song->sequencer.channel(i);
        if (channel->currentTrack && index-- == 0)
            return channel;
    }
    return nullptr;
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecMIDI::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(&d, "AUD MIDI Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecMIDI>());
        d.defaultasstream = 1;
        d.open = openCallback;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        d.getmusicnumchannels = getMusicNumChannelsCallback;
        d.setmusicchannelvolume = setMusicChannelVolumeCallback;
        d.getmusicchannelvolume = getMusicChannelVolumeCallback;
        d.setmusicspeed = setMusicSpeedCallback;
        d.getmusicspeed = getMusicSpeedCallback;
        return d;
    }();
    return &description;
}

// Tells codecs of other kinds apart by their open callback. That test has to come before of(),
// because only a CodecMIDI has an mSong to read.
MidiSong* CodecMIDI::songOf(Codec* codec)
{
    if (!codec || codec->mDescription.open != openCallback)
        return nullptr;
    return of(codec)->mSong;
}

int CodecMIDI::bankCount()
{
    std::lock_guard<std::recursive_mutex> guard(bankLock());
    int count = 0;
    // Counts banks, not references: two songs sharing one entry give 1.
    for (CodecMIDIDLSEntry* e = s_dlsList; e; e = e->next)
        ++count;
    return count;
}

AUD_RESULT CodecMIDI::openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecMIDI* midi = of(codec);
    const AUD_RESULT result = midi->openInternal(codec, mode, static_cast<const AUD_SOUND_CREATEINFO*>(createinfo));
    // A refused file leaves nothing behind; the create path only frees the instance.
    if (result != AUD_OK)
        midi->closeInternal(codec);
    return result;
}

AUD_RESULT CodecMIDI::closeCallback(AUD_CODEC_STATE* state)
{
    Codec* codec = Codec::fromState(state);
    return codec ? of(codec)->closeInternal(codec) : AUD_ERR_INVALID_PARAM;
}

// The order of steps matters: the sequencer needs its timing and its listener before measure, the
// wave loading needs what measure marked, and the voices need the format. An error may return at
// once, since openCallback then calls closeInternal.
AUD_RESULT CodecMIDI::openInternal(Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* info)
{
    File* file = nullptr;
    codec->mDataStart = 0;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    SystemI* system = codec->mSystem;
    void* memory = AUD_Calloc(sizeof(MidiSong));
    if (!memory)
        return AUD_ERR_MEMORY;
    MidiSong* song = new (memory) MidiSong();
    // Stored before the later steps can fail, so that closeInternal finds a half-open song and
    // frees it.
    mSong = song;
    song->system = system;
    MidiSequencer& sequencer = song->sequencer;
    // The header first: a file of another kind never loads a bank.
    if ((result = sequencer.load(file)) != AUD_OK)
        return result;
    if (!system)
        return AUD_ERR_UNINITIALIZED;
    const int rate = system->getOutputRate();

    int polyphony = info && info->maxpolyphony > 0 ? info->maxpolyphony : DEFAULT_POLYPHONY;
    // Each voice borrows a real channel of its own; no song needs more than the system allows.
    polyphony = std::min(polyphony, 4096);
    sequencer.setGranularity(info ? info->minmidigranularity : 0);
    // Zero-filled and copied up to 255 bytes, so a longer name is cut but still terminated.
    char name[256] = {};
    if (info && info->dlsname)
        std::memcpy(name, info->dlsname, strnlen(info->dlsname, sizeof(name) - 1));
    if ((result = acquireBank(system, name, &song->bank)) != AUD_OK) {
        // closeInternal releases any bank that is not null, so none may stay here after a failure.
        song->bank = nullptr;
        return result;
    }
    SoundI* bankSound = song->bank->sound;
    // Not null, as acquireBank has already refused sounds that are not banks.
    CodecDLS* dls = CodecDLS::ofBank(bankSound->mCodec);
    song->voices.attach(codec, dls, bankSound, &sequencer);
    sequencer.setListener(&song->voices);

    unsigned int fileSize = 0;
    file->getSize(&fileSize);
    AUD_CODEC_WAVEFORMAT& wf = song->waveFormat;
    wf.lengthbytes = fileSize;
    wf.format = info && info->format ? info->format
        : (mode & MODE_SOFTWARE)     ? AUD_SOUND_FORMAT_PCMFLOAT
                                     : AUD_SOUND_FORMAT_PCM16;
    // The target unit renders PCM only.
    if (wf.format < AUD_SOUND_FORMAT_PCM8 || wf.format > AUD_SOUND_FORMAT_PCMFLOAT)
        return AUD_ERR_FORMAT;
    wf.channels = TARGET_CHANNELS;
    wf.frequency = rate;
    wf.blockalign = codecBlockAlign(wf.format, wf.channels);
    sequencer.setOutputRate(rate);
    sequencer.computeTiming();

    song->reset(true);
    int waves = 0;
    bankSound->getNumSubSounds(&waves);
    // One byte per wave of the bank. The voices hold the array while measure runs, and afterwards
    // a nonzero byte means the song needs that wave.
    unsigned char* used = nullptr;
    if (waves > 0 && !(used = static_cast<unsigned char*>(AUD_Calloc(static_cast<unsigned int>(waves)))))
        return AUD_ERR_MEMORY;
    song->voices.setUsedWaves(used);
    const float elapsedMs = sequencer.measure();
    // Taken back before the array is freed on either path below, so the voices keep no dangling
    // pointer.
    song->voices.setUsedWaves(nullptr);
    // As an example, 90500 ms at 48000 Hz makes 4344000 samples.
    if (!info || info->length != ENDLESS) {
        // A length past what 32 bits of samples hold plays as endless.
        const double samples = std::floor(static_cast<double>(elapsedMs) / 1000.0 * rate);
        wf.lengthpcm = samples < static_cast<double>(ENDLESS) ? static_cast<unsigned int>(samples) : ENDLESS;
    } else
        wf.lengthpcm = ENDLESS;
    // At 48000 Hz the limit is 28800000 samples, so an endless song is refused here too unless it
    // is opened as a stream. The product is formed in 64 bits so that a high rate cannot wrap it.
    if (!(mode & MODE_CREATESTREAM) && wf.lengthpcm > static_cast<uint64_t>(MAX_SAMPLE_SECONDS) * rate) {
        AUD_Free(used);
        AUD_OS_Log("AUD MIDI Codec: a song of %.0f s is longer than a sample may be (%u s): open it as a stream",
            static_cast<double>(elapsedMs) / 1000.0, MAX_SAMPLE_SECONDS);
        return AUD_ERR_MEMORY;
    }
    const int usedChannels = sequencer.usedChannels();
    result =
        codec->addTag(TAG_FACT, "Number of channels", &usedChannels, sizeof(usedChannels), TAG_DATA_INTEGER, false);
    for (int i = 0; result == AUD_OK && i < waves; ++i) {
        SoundI* loaded = nullptr;
        // A wave that is already loaded, perhaps by another song on the same bank, is left as it
        // is. One whose lookup fails is passed over without failing the open.
        if (used[i] && bankSound->getSubSound(i, &loaded) == AUD_OK && !loaded)
            result = bankSound->loadSubSound(i, SUBSOUND_MODE);
    }
    AUD_Free(used);
    if (result != AUD_OK)
        return result;

    if ((result = song->voices.init(system, polyphony, wf.format, wf.channels)) != AUD_OK)
        return result;
    // measure has run the sequencer through the song, so it has to go back to the start before the
    // first read.
    song->reset(false);
    song->dspTick = 1;
    codec->mState.numsubsounds = 0;
    codec->mState.waveformat = &song->waveFormat;
    return AUD_OK;
}

// Also cleans up after a failed open, so the bank may be null and the voices may never have been
// initialised. A second call finds mSong null and returns AUD_OK.
AUD_RESULT CodecMIDI::closeInternal(Codec* codec)
{
    MidiSong* song = mSong;
    mSong = nullptr;
    codec->mState.waveformat = nullptr;
    if (!song)
        return AUD_OK;
    // The voices stop before their bank's waves go.
    song->voices.release();
    if (song->bank)
        releaseBank(song->bank);
    // The song was built by placement new in pool memory, so its destructor is called by hand
    // before the memory goes back.
    song->~MidiSong();
    AUD_Free(song);
    return AUD_OK;
}

AUD_RESULT CodecMIDI::readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read)
{
    Codec* codec = Codec::fromState(state);
    return codec && of(codec)->mSong ? of(codec)->readInternal(codec, buffer, size, read) : AUD_ERR_INVALID_PARAM;
}

// Works in chunks limited by the rest of the block, the request and the mixer block. With blocks
// of 480 samples, a request for 1000 frames takes 480, 480 and 40 and leaves 440 for the next
// call. Without a buffer the song moves on in the same way, but nothing is rendered.
AUD_RESULT CodecMIDI::readInternal(Codec*, void* buffer, unsigned int size, unsigned int* read)
{
    MidiSong& song = *mSong;
    // Bytes that no chunk reaches, such as a remainder smaller than a frame, stay zero, while read
    // still reports the full size.
    if (buffer)
        std::memset(buffer, 0, size);
    const unsigned int frameBytes = static_cast<unsigned int>(song.waveFormat.blockalign);
    const unsigned int frames = size / frameBytes;
    // The target renders at most one mixer block at a time.
    const unsigned int most = static_cast<unsigned int>(std::max(song.system->getDSPBlockLength(), 1));
    unsigned char* out = static_cast<unsigned char*>(buffer);
    DSPI* target = song.voices.target();
    for (unsigned int done = 0; done < frames;) {
        if (song.samplesLeft == 0) {
            song.update();
            song.samplesLeft = song.sequencer.samplesPerBlock();
        }
        unsigned int n = std::min({song.samplesLeft, frames - done, most});
        song.system->flushDSPConnectionRequests(true);
        song.system->lockDSPGraph();
        if (out) {
            // n goes in as the number of frames wanted and may come back smaller, so the pointer
            // and counters below use it only after this call.
            const AUD_RESULT result = target->read(out, &n, TARGET_SPEAKER_MODE, TARGET_CHANNELS, song.dspTick);
            if (result != AUD_OK) {
                song.system->unlockDSPGraph();
                return result;
            }
            ++song.dspTick;
        }
        song.system->unlockDSPGraph();
        // Without progress the loop would never end.
        if (n == 0)
            break;
        if (out)
            out += static_cast<size_t>(n) * frameBytes;
        song.samplesLeft -= n;
        done += n;
    }
    if (read)
        *read = size;
    return AUD_OK;
}

AUD_RESULT CodecMIDI::setPositionCallback(AUD_CODEC_STATE* state, int, unsigned int position, unsigned int)
{
    Codec* codec = Codec::fromState(state);
    return codec && of(codec)->mSong ? of(codec)->setPositionInternal(position) : AUD_ERR_INVALID_PARAM;
}

// Moves in whole blocks and so stops at the first block end at or after position: from 0 with
// blocks of 480, position 1000 leads to 1440. The cost grows with the distance, as each block in
// between is run, voices included.
AUD_RESULT CodecMIDI::setPositionInternal(unsigned int position)
{
    MidiSong& song = *mSong;
    MidiSequencer& sequencer = song.sequencer;
    if (position == sequencer.samplePosition())
        return AUD_OK;
    if (position < sequencer.samplePosition()) {
        // Back to the start and replayed without sound, at the speed set.
        const float speed = sequencer.speed();
        song.reset(false);
        sequencer.setSpeed(speed);
    }
    while (sequencer.samplePosition() < position) {
        const unsigned int before = sequencer.samplePosition();
        song.update();
        if (sequencer.samplePosition() <= before)
            break;  // the sample counter wrapped
    }
    // Drops the rest of the block that was playing, so the next read starts with a fresh update.
    song.samplesLeft = 0;
    return AUD_OK;
}

AUD_RESULT CodecMIDI::getMusicNumChannelsCallback(AUD_CODEC_STATE* state, int* count)
{
    MidiSong* song = songOfState(state);
    if (!song || !count)
        return AUD_ERR_INVALID_PARAM;
    *count = song->sequencer.usedChannels();
    return AUD_OK;
}

AUD_RESULT CodecMIDI::setMusicChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float volume)
{
    MidiSong* song = songOfState(state);
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // refused as well.
    if (!song || channel < 0 || channel > 15 || !(volume >= 0.0f && volume <= 1.0f))
        return AUD_ERR_INVALID_PARAM;
    // An index from 0 to 15 beyond the used channels is accepted and changes nothing.
    if (CodecMIDIChannel* used = usedChannel(song, channel))
        used->userVolume = volume;
    return AUD_OK;
}

AUD_RESULT CodecMIDI::getMusicChannelVolumeCallback(AUD_CODEC_STATE* state, int channel, float* volume)
{
    MidiSong* song = songOfState(state);
    if (!song || channel < 0 || channel > 15 || !volume)
        return AUD_ERR_INVALID_PARAM;
    // When no used channel has this index, the result is still AUD_OK and the caller's value is
    // not written.
    if (CodecMIDIChannel* used = usedChannel(song, channel))
        *volume = used->userVolume;
    return AUD_OK;
}

AUD_RESULT CodecMIDI::setMusicSpeedCallback(AUD_CODEC_STATE* state, float speed)
{
    MidiSong* song = songOfState(state);
    if (!song)
        return AUD_ERR_INVALID_PARAM;
    // The length measured at open is not worked out again for the new speed.
    song->sequencer.setSpeed(speed);
    return AUD_OK;
}

AUD_RESULT CodecMIDI::getMusicSpeedCallback(AUD_CODEC_STATE* state, float* speed)
{
    MidiSong* song = songOfState(state);
    if (!song || !speed)
        return AUD_ERR_INVALID_PARAM;
    *speed = song->sequencer.speed();
    return AUD_OK;
}

}  // namespace AUD
