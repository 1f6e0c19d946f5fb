/*
 * Turns a song's note events into sounding channels. A voice's list node puts it either in the
 * free list or in the list of one MIDI channel, and its instrument pointer is set while it is in
 * use. noteOn looks the note up in the bank, takes a voice, gives it a real channel and starts it
 * with the same volume and pitch steps that updateChannels later repeats. A note-off merely marks
 * the key as released; endVoice takes the voice back when its envelope or sample has run out, or
 * at once for a steal, a key group or stopAll. attach and init have to come before any note can
 * sound.
 */
#include "audio/codecs/midi_voices.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/channels/aud_channelsoftware.h"
#include "audio/codecs/dls_codec.h"
#include "audio/codecs/midi_instrument.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/sound/aud_soundi.h"

namespace AUD {

namespace {

const int TAG_MIDI_TEXT = 7;
const int TAG_DATA_INTEGER = 1;
const int TAG_DATA_STRING = 3;
// Gains 1 - p and p: the voices pan linearly.
const int SPEAKER_MODE_LINEAR = 1000;
const int DSP_CATEGORY_MIXDOWN = 6;
// With these init flags a real channel makes filter units of the system's
// unit list (as ChannelSoftware::init reads them).
const unsigned int INIT_CHANNEL_FILTERS = 0x8 | 0x10 | 0x200;

float panOf(const CodecMIDIChannel& channel)
{
    // Maps the centre value 64 to 0 and the bottom value 0 to -1; the top MIDI value 127 gives
    // 0.984, just short of full right.
    return static_cast<float>(channel.pan) / 64.0f - 1.0f;
}

}  // namespace

MidiVoices::~MidiVoices()
{
    release();
}

void MidiVoices::attach(Codec* codec, CodecDLS* bank, SoundI* bankSound, MidiSequencer* sequencer)
{
    // The pointers are only stored: release() frees none of them, so their objects have to outlive
    // the notes played here. Without a bank and its sound noteOn does nothing.
    mCodec = codec;
    mBank = bank;
    mBankSound = bankSound;
    mSequencer = sequencer;
}

AUD_RESULT MidiVoices::init(ChannelSystem* system, int polyphony, int format, int channels)
{
    // An error return further down leaves what was built so far in place; release(), which the
    // destructor also runs, takes it down.
    if (!system || polyphony <= 0)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(static_cast<unsigned int>(sizeof(CodecMIDIVoice) * static_cast<size_t>(polyphony)));
    if (!memory)
        return AUD_ERR_MEMORY;
    mVoices = static_cast<CodecMIDIVoice*>(memory);
    for (int i = 0; i < polyphony; ++i) {
        CodecMIDIVoice* voice = new (&mVoices[i]) CodecMIDIVoice();
        // Counted voice by voice, so release() runs the destructor for constructed voices and no
        // others.
        mCount = i + 1;
        voice->channel.init();
        voice->channel.mFlags |= ChannelI::FLAG_MUSIC;
        voice->channel.mSpeakerMode = SPEAKER_MODE_LINEAR;
    }

    AUD_DSP_DESCRIPTION_EX description {};
    std::strcpy(description.name, "AUD MIDI Target Unit");
    description.version = 0x00010100;
    description.channels = channels;
    description.mFormat = format;
    description.mCategory = DSP_CATEGORY_MIXDOWN;
    AUD_RESULT result = system->createDSP(&description, &mTarget);
    if (result != AUD_OK)
        return result;
    mTarget->mDefaultFrequency = static_cast<float>(system->getOutputRate());
    mTarget->setFlag(DSP_FLAG_ACTIVE);
    // The voices' channels mix into the target unit; the song has no group
    // object of its own, the unit is all the channels need of one.
    for (int i = 0; i < mCount; ++i)
        mVoices[i].channel.mGroupUnit = mTarget;

    if ((result = ChannelPool::create(&mPool)) != AUD_OK)
        return result;
    if ((result = mPool->init(system, nullptr, polyphony)) != AUD_OK)
        return result;
    memory = AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelSoftware*) * static_cast<size_t>(polyphony)));
    if (!memory)
        return AUD_ERR_MEMORY;
    mReal = static_cast<ChannelSoftware**>(memory);
    // makeReal refuses to work until both the table and this limit are set.
    mRealLimit = polyphony;
    // Units that join the system's list of units are made here, on the
    // opening thread, not where a note first needs a channel.
    if (system->getInitFlags() & INIT_CHANNEL_FILTERS)
        while (mRealCount < mRealLimit)
            if ((result = makeReal(nullptr)) != AUD_OK)
                return result;
    // Fills the free list for the first time; before this the voices are in no list and takeVoice
    // would find nothing.
    stopAll();
    return AUD_OK;
}

// Makes the real channel for the next free index of the pool. With a null taken it is left in the
// pool for a later note; otherwise that very index is allocated at once for the caller.
AUD_RESULT MidiVoices::makeReal(ChannelReal** taken)
{
    if (!mReal || mRealCount >= mRealLimit)
        return AUD_ERR_CHANNEL_ALLOC;
    void* memory = AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelSoftware)));
    if (!memory)
        return AUD_ERR_MEMORY;
    const int index = mRealCount;
    ChannelSoftware* real = new (memory) ChannelSoftware();
    // Entered in the table before it is set up, so release() destroys it even when setChannel
    // fails.
    mReal[mRealCount++] = real;
    AUD_RESULT result = mPool->setChannel(index, real, mTarget);
    if (result != AUD_OK) {
        // Never handed out: no more are made after one fails to start.
        real->mFlags |= ChannelReal::FLAG_RESERVED;
        mRealLimit = mRealCount;
        return result;
    }
    real->mFlags |= ChannelReal::FLAG_MUSIC;
    int got = 0;
    return taken ? mPool->allocateChannel(taken, index, 1, &got, false) : AUD_OK;
}

// The order matters: voices let go of their real channels first, then the pool goes, then the
// channels it handed out, and the target unit they mix into comes after them. Pointers and counts
// are reset, so a second call finds no voices or channels to take down.
void MidiVoices::release()
{
    for (int i = 0; i < mCount; ++i)
        mVoices[i].channel.stopEx(ChannelI::STOP_CLEAR_CALLBACK);
    if (mPool)
        mPool->release();
    mPool = nullptr;
    for (int i = 0; i < mRealCount; ++i) {
        mReal[i]->~ChannelSoftware();
        AUD_Free(mReal[i]);
    }
    if (mReal)
        AUD_Free(mReal);
    mReal = nullptr;
    mRealCount = 0;
    mRealLimit = 0;
    if (mTarget)
        mTarget->release(true);
    mTarget = nullptr;
    for (int i = 0; i < mCount; ++i) {
        // The list heads are members of this object and outlive the voices, so each node is
        // unlinked before its memory goes.
        mVoices[i].node.removeNode();
        mVoices[i].~CodecMIDIVoice();
    }
    AUD_Free(mVoices);
    mVoices = nullptr;
    mCount = 0;
}

// Cuts the voice off without a fade and moves its node from whichever list holds it to the front
// of the free list, where takeVoice looks first. The caller must not go on using the voice as a
// sounding one, and a loop over a channel's list must have read the next node beforehand.
void MidiVoices::endVoice(CodecMIDIVoice* voice)
{
    voice->channel.stopEx(ChannelI::STOP_CLEAR_CALLBACK);
    voice->instrument = nullptr;
    voice->articulation.keyReleased = false;
    voice->note = -1;
    voice->node.removeNode();
    voice->node.addAfter(&mFree);
}

void MidiVoices::stopAll()
{
    mFree.removeNode();
    for (LinkedListNode& list : mChannelVoices)
        list.removeNode();
    // Pushed last to first, so the first voice is taken first.
    for (int i = mCount - 1; i >= 0; --i)
        endVoice(&mVoices[i]);
}

int MidiVoices::activeVoices() const
{
    int active = 0;
    // The comparison adds 1 for a voice with an instrument and 0 for a free one.
    for (int i = 0; i < mCount; ++i)
        active += mVoices[i].instrument != nullptr;
    return active;
}

// Returns a voice that is in no list, so the caller has to link it to a channel's list or it is
// lost to both searches and stealing. Null comes back only when there is nothing to steal either.
CodecMIDIVoice* MidiVoices::takeVoice()
{
    if (mFree.isEmpty()) {
        // Steal the quietest voice, one already in its release first; ties
        // go to the voice met first.
        CodecMIDIVoice *quietest = nullptr, *quietestReleased = nullptr;
        float lowest = 9999.0f, lowestReleased = 9999.0f;
        for (LinkedListNode& list : mChannelVoices)
            for (LinkedListNode* n = list.next; n != &list; n = n->next) {
                CodecMIDIVoice* voice = static_cast<CodecMIDIVoice*>(n->owner);
                const float volume = voice->channel.mVolume;
                if (volume < lowest) {
                    lowest = volume;
                    quietest = voice;
                }
                if (voice->articulation.volume.stage == 2 && volume < lowestReleased) {
                    lowestReleased = volume;
                    quietestReleased = voice;
                }
            }
        // A releasing voice wins even when it is louder: with a held voice at 0.2 and a releasing
        // one at 0.5, the one at 0.5 is stolen.
        CodecMIDIVoice* stolen = quietestReleased ? quietestReleased : quietest;
        if (!stolen)
            return nullptr;
        // Ending the stolen voice puts it in the free list, so both cases go on through the same
        // code below.
        endVoice(stolen);
    }
    LinkedListNode* first = mFree.next;
    first->removeNode();
    return static_cast<CodecMIDIVoice*>(first->owner);
}

// Releases one voice at most. New voices join at the front of the list, so of two with the same
// key the newer is met first.
void MidiVoices::releaseNote(CodecMIDIChannel* channel, int note)
{
    LinkedListNode& list = listOf(channel);
    for (LinkedListNode* n = list.next; n != &list; n = n->next) {
        CodecMIDIVoice* voice = static_cast<CodecMIDIVoice*>(n->owner);
        if (voice->note == note) {
            voice->articulation.keyReleased = true;
            // Clearing the key keeps a later note-off from matching this voice again. It stays in
            // the channel's list to play its release, and noteNumber still holds the key for the
            // pitch.
            voice->note = -1;
            return;
        }
    }
}

void MidiVoices::noteOff(CodecMIDIChannel* channel, int note)
{
    releaseNote(channel, note);
}

void MidiVoices::noteOn(CodecMIDIChannel* channel, int note, int velocity, bool measuring)
{
    if (!mBank || !mBankSound)
        return;
    MidiNoteSound found {};
    if (midiFindSound(*mBank, channel->bank, channel->program, note, &found) != AUD_OK || !found.instrument)
        return;
    SoundI* sample = nullptr;
    if (mBankSound->getSubSound(found.wave, &sample) != AUD_OK)
        return;
    // The measuring pass makes no sound: it flags the waves whose subsound is not there yet, so
    // this test has to come before the one that gives up on a missing sample.
    if (measuring) {
        if (!sample && mUsedWaves)
            mUsedWaves[found.wave] = 1;
        return;
    }
    if (!sample || !mVoices)
        return;
    // A key struck again lets its old voice fade out beside the new one. A velocity of 0 stops
    // after this step and so acts as a note-off.
    releaseNote(channel, note);
    if (velocity == 0)
        return;
    LinkedListNode& list = listOf(channel);
    // A note in a nonzero key group silences the sounding voices of that group on the same MIDI
    // channel. The next node is read ahead because endVoice moves the current one to the free
    // list.
    if (found.keyGroup != 0)
        for (LinkedListNode *n = list.next, *next = n->next; n != &list; n = next, next = n->next) {
            CodecMIDIVoice* voice = static_cast<CodecMIDIVoice*>(n->owner);
            if (voice->keyGroup == found.keyGroup)
                endVoice(voice);
        }
    CodecMIDIVoice* voice = takeVoice();
    if (!voice)
        return;
    voice->node.addAfter(&list);
    voice->note = note;
    voice->midiChannel = channel;
    voice->sample = sample;
    voice->noteNumber = note;
    voice->unityNote = found.unityNote;
    voice->fineTune = found.fineTune;
    voice->velocity = velocity;
    // From here on the voice counts as active and updateChannels looks after it.
    voice->instrument = found.instrument;
    voice->keyGroup = found.keyGroup;
    voice->attenuationGain = found.attenuationGain();
    voice->numConnections = found.numConnections;
    voice->connections = found.connections;
    voice->articulation.init(found.connections, found.numConnections, *channel, note, velocity);

    ChannelReal* real = nullptr;
    int got = 0;
    // A free channel of the pool is preferred; index -1 names none in particular. A new one is
    // made only when that fails.
    if ((mPool->allocateChannel(&real, -1, 1, &got, false) != AUD_OK || !real) &&
        (makeReal(&real) != AUD_OK || !real)) {
        // The voice stays listed without a channel; its next update frees it.
        std::printf("ran out of AUD channels?????\n");
        voice->channel.setRealChannels(nullptr, 1);
        return;
    }
    voice->channel.setRealChannels(&real, 1);
    if (voice->channel.play(sample, true, true, false) != AUD_OK) {
        endVoice(voice);
        return;
    }
    // Pitch, volume and pan are set before the channel is unpaused, so the first sound heard
    // already has them. applyVolume may end the voice, and then nothing more may be done to it
    // here.
    applyPitch(voice);
    if (!applyVolume(voice))
        return;
    voice->channel.setPan(panOf(*channel), true);
    voice->channel.setPaused(false);
}

bool MidiVoices::applyVolume(CodecMIDIVoice* voice)
{
    float volume = 0.0f;
    // False means the envelope has nothing left to play, which is how a released voice normally
    // gets back to the free list.
    if (!voice->articulation.updateVolume(*voice->midiChannel, voice->velocity, voice->attenuationGain, &volume)) {
        endVoice(voice);
        return false;
    }
    voice->channel.setVolume(volume, false);
    // Starts as false, so a query that writes nothing counts as stopped. This is where a voice
    // whose sample has run out ends, even with its key still held.
    bool playing = false;
    voice->channel.isPlaying(&playing);
    if (!playing) {
        endVoice(voice);
        return false;
    }
    return true;
}

void MidiVoices::applyPitch(CodecMIDIVoice* voice)
{
    const float cents =
        voice->articulation.updatePitch(*voice->midiChannel, voice->noteNumber, voice->fineTune, voice->unityNote);
    float rate = 0.0f;
    voice->sample->getDefaults(&rate, nullptr, nullptr, nullptr);
    // 1200 cents make an octave: at +1200 a sample with a default rate of 22050 plays at 44100, at
    // -1200 at 11025. Starting from the default rate each time keeps rounding errors from adding
    // up over the blocks.
    voice->channel.setFrequency(std::pow(2.0f, cents / 1200.0f) * rate);
}

void MidiVoices::updateChannels(float msPerBlock)
{
    // The next node is read ahead because applyVolume may move the voice to the free list. Pan and
    // pitch are read from the MIDI channel each time, so controller changes reach notes that
    // already sound.
    for (LinkedListNode& list : mChannelVoices)
        for (LinkedListNode *n = list.next, *next = n->next; n != &list; n = next, next = n->next) {
            CodecMIDIVoice* voice = static_cast<CodecMIDIVoice*>(n->owner);
            if (!voice->instrument || !applyVolume(voice))
                continue;
            applyPitch(voice);
            voice->channel.setPan(panOf(*voice->midiChannel), true);
            // Comes last, so this block used the envelopes as they stood at its start.
            voice->articulation.advance(msPerBlock);
        }
}

void MidiVoices::textTag(const char* name, const uint8_t* text, uint32_t length, float elapsedMs)
{
    if (!mCodec)
        return;
    mCodec->addTag(TAG_MIDI_TEXT, name, text, length, TAG_DATA_STRING, false);
    // Only "Text" events get a second tag with their time. The fraction is cut off, so 1234.9 is
    // stored as 1234, and the negated comparison also turns a NaN into 0.
    if (std::strcmp(name, "Text") == 0) {
        // A text days into a song (a huge delta time) keeps the largest time the tag holds.
        const int ms = !(elapsedMs > 0.0f) ? 0
            : elapsedMs >= 2147483520.0f   ? std::numeric_limits<int>::max()
                                           : static_cast<int>(elapsedMs);
        mCodec->addTag(TAG_MIDI_TEXT, "Text (Time Ms)", &ms, sizeof(ms), TAG_DATA_INTEGER, false);
    }
}

bool MidiVoices::hasInstrument(uint32_t bank, uint32_t program)
{
    if (!mBank)
        return false;
    // Both numbers must match exactly; there is no fallback to another bank or program here.
    for (int i = 0; i < mBank->mNumInstruments; ++i)
        if (mBank->mInstruments[i].bank == bank && mBank->mInstruments[i].program == program)
            return true;
    return false;
}

}  // namespace AUD
