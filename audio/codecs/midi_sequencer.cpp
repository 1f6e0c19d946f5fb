/*
 * Loads the tracks into memory and steps them all against one shared tick clock. After load(),
 * reset() rewinds the tracks and numbers the channels; then measure() walks the song in ten-tick
 * steps or update() advances it by one block. Both go through processTrack, which passes channel
 * messages and meta events to handlers that change controller state, tempo and timing in place and
 * call the listener. Neither load() nor reset() computes the block sizes, so computeTiming() or
 * setSpeed() has to run before update().
 */
#include "audio/codecs/midi_sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"

namespace AUD {

namespace {

// Controllers 0 and 32 build at most 0xFFFF, so they cannot select this bank on a melodic channel.
// The drum channel is compared with the 1-based number, so it is index 9 of mChannels.
const uint32_t DRUM_BANK = 0x80000000u;
const int DRUM_CHANNEL = 10;

unsigned int readBE16(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) << 8 | p[1];
}

unsigned int readBE32(const unsigned char* p)
{
    return readBE16(p) << 16 | readBE16(p + 2);
}

// Indexed by meta event type, 1 to 9. Entry 3 is a format string that takes the track index.
const char* const TEXT_TAGS[] = {nullptr, "Text", "Copyright", "Track %d Name", "Instrument", "Lyric", "Marker",
    "Cue Point", "Patch Name", "Port Name"};

}  // namespace

bool CodecMIDITrack::readByte(uint8_t* byte)
{
    if (!data || position >= length)
        return false;
    *byte = data[position++];
    return true;
}

// Seven bits a byte, high part first; a set top bit means another byte follows. 0x81 0x48 gives 1
// * 128 + 72 = 200.
bool CodecMIDITrack::readVarLen(uint32_t* value)
{
    *value = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t b = 0;
        if (!readByte(&b))
            return false;
        *value = *value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

bool CodecMIDITrack::skip(uint32_t count)
{
    // The clamp keeps the unsigned subtraction from wrapping. With 4 bytes left, a count of 10
    // moves to the end and returns false.
    const uint32_t left = length - std::min(position, length);
    position += std::min(count, left);
    return count <= left;
}

MidiSequencer::~MidiSequencer()
{
    freeTracks();
}

void MidiSequencer::freeTracks()
{
    // The array comes zeroed from AUD_Calloc, so slots that load() did not reach have null data.
    // This also lets a load that failed halfway be released by the next load or the destructor.
    for (int i = 0; mTracks && i < mNumTracks; i++)
        if (mTracks[i].data)
            AUD_Free(mTracks[i].data);
    if (mTracks)
        AUD_Free(mTracks);
    mTracks = nullptr;
    mNumTracks = 0;
}

AUD_RESULT MidiSequencer::load(File* file)
{
    freeTracks();
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    unsigned int fileSize = 0;
    if ((result = file->getSize(&fileSize)) != AUD_OK)
        return result;
    unsigned char header[14];
    if ((result = file->read(header, 1, 14, nullptr)) != AUD_OK)
        return result == AUD_ERR_FILE_EOF ? AUD_ERR_FORMAT : result;
    if (std::memcmp(header, "MThd", 4) != 0)
        return AUD_ERR_FORMAT;
    // A division of 0 has no timing; it is read as the common 96.
    mDivision = static_cast<int>(readBE16(header + 12));
    if (mDivision == 0)
        mDivision = 96;
    mTempo = 500000;
    mSpeed = 1.0f;
    // One slot more than the header's track count. Slots that stay unfilled keep null data, which
    // processTrack ignores and measure() counts as done.
    mNumTracks = static_cast<int>(readBE16(header + 10)) + 1;
    mTracks = static_cast<CodecMIDITrack*>(AUD_Calloc(static_cast<unsigned int>(sizeof(CodecMIDITrack) * mNumTracks)));
    if (!mTracks) {
        mNumTracks = 0;
        return AUD_ERR_MEMORY;
    }
    int next = 0;
    // The offset has 64 bits because a chunk length near 4 GB would wrap a 32-bit sum and send the
    // loop back over earlier chunks.
    for (uint64_t at = 14; at + 8 < fileSize && next < mNumTracks;) {
        if ((result = file->seek(static_cast<int>(at), 0)) != AUD_OK)
            return result;
        unsigned char chunk[8];
        if ((result = file->read(chunk, 1, 8, nullptr)) != AUD_OK)
            return result;
        const uint32_t length = readBE32(chunk + 4);
        if (std::memcmp(chunk, "MTrk", 4) == 0) {
            // A body longer than the file keeps only what the file holds;
            // the rest reads as zeros, as a short read would leave it.
            const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(length, fileSize - at - 8));
            CodecMIDITrack& track = mTracks[next];
            // At least one byte is requested, since an empty track still needs a non-null pointer:
            // null data marks an unused slot.
            track.data = static_cast<uint8_t*>(AUD_Calloc(std::max<uint32_t>(held, 1)));
            if (!track.data)
                return AUD_ERR_MEMORY;
            result = file->read(track.data, 1, held, nullptr);
            if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
                return result;
            track.length = held;
            track.index = next++;
        }
        // Chunks of other types are stepped over by their length and take no slot or index.
        at += 8 + uint64_t(length);
    }
    return AUD_OK;
}

void MidiSequencer::setSpeed(float speed)
{
    // No speed stops time; such values keep the last sound speed.
    if (speed > 0.0f)
        mSpeed = speed;
    computeTiming();
}

// Makes a block about one tick long, but no shorter than the granularity. At tempo 500000,
// division 96, speed 1 and 44100 Hz a tick is 5.208 ms or 229.69 samples; that rounds to 230, is
// raised to 512, and gives about 2.229 ticks and 11.61 ms a block.
void MidiSequencer::computeTiming()
{
    const float msPerTick = static_cast<float>(mTempo) / mSpeed / static_cast<float>(mDivision) / 1000.0f;
    const float samplesPerTick = msPerTick / 1000.0f * static_cast<float>(mOutputRate);
    mSamplesPerBlock = static_cast<unsigned int>(samplesPerTick + 0.5f);
    if (mSamplesPerBlock < mGranularity)
        mSamplesPerBlock = mGranularity;
    // Derived from the final whole sample count, so rounding the block does not make the tick
    // clock drift from the audio.
    mTicksPerBlock = static_cast<double>(mSamplesPerBlock) / samplesPerTick;
    mMsPerBlock = msPerTick * static_cast<float>(mTicksPerBlock);
}

// A partial reset keeps the user volume and the mark that a track uses the channel; only a full
// one clears them.
void MidiSequencer::resetChannel(CodecMIDIChannel* channel, bool full)
{
    channel->volume = 100;
    channel->pan = 64;
    channel->expression = 127;
    channel->bank = 0;
    channel->program = 0;
    channel->bendRange = 0x200;
    // With -1, controllers 6 and 38 are ignored until controller 101 selects a parameter.
    // Controller 100 alone cannot do so, as OR with -1 stays -1.
    channel->registeredParameter = -1;
    // A song starts unbent, unmodulated and with the pedal up, whatever its
    // end (or the measuring pass) left: otherwise the first notes after a
    // rewind or a loop sound at the last bend or never release.
    channel->pitchBend = 0;
    channel->modulation = 0;
    channel->sustain = false;
    if (full) {
        channel->currentTrack = nullptr;
        channel->userVolume = 1.0f;
    }
}

void MidiSequencer::reset(bool full)
{
    for (int i = 0; i < mNumTracks; i++) {
        CodecMIDITrack& t = mTracks[i];
        t.position = 0;
        t.nextEventTick = 0.0;
        t.finished = false;
        t.deltaPending = false;
        t.runningStatus = 0;
    }
    for (int i = 0; i < NUM_CHANNELS; i++) {
        mChannels[i].number = i + 1;
        resetChannel(&mChannels[i], full);
    }
    mCurrentTick = 0.0;
    mSamplePosition = 0;
    mElapsedMs = 0.0f;
    mSpeed = 1.0f;
}

// Uses up the tracks and moves the clock, so a reset() is needed before playing. The length
// ignores the speed, and the last step counts in full.
float MidiSequencer::measure()
{
    mElapsedMs = 0.0f;
    for (;;) {
        int done = 0;
        double nextEvent = -1.0;
        for (int i = 0; i < mNumTracks; i++) {
            CodecMIDITrack& track = mTracks[i];
            processTrack(&track, true);
            if (!track.data || track.finished)
                done++;
            else if (nextEvent < 0.0 || track.nextEventTick < nextEvent)
                nextEvent = track.nextEventTick;
        }
        // Taken after the tracks ran, so a tempo change counts from this step on. At tempo 500000
        // and division 96 a step is 52.08 ms.
        const float stepMs = 10.0f * static_cast<float>(mTempo) / static_cast<float>(mDivision) / 1000.0f;
        mElapsedMs += stepMs;
        mCurrentTick += 10.0;
        if (done >= mNumTracks)
            return mElapsedMs;
        // Steps in which no track has an event are taken at once: a delta
        // of millions of ticks must not cost millions of passes.
        if (nextEvent > mCurrentTick + 10.0) {
            // Rounding down keeps the clock from passing the event: at tick 10 with the next event
            // at 1005, idle is 99 and the clock lands on 1000.
            const double idle = std::floor((nextEvent - mCurrentTick) / 10.0);
            mElapsedMs += static_cast<float>(idle * stepMs);
            mCurrentTick += idle * 10.0;
        }
    }
}

// Events fire at block starts, so one that falls inside a block waits for the next. The counters
// advance after the tracks because a tempo event among them may change the block size.
void MidiSequencer::update()
{
    for (int i = 0; i < mNumTracks; i++)
        processTrack(&mTracks[i], false);
    mCurrentTick += mTicksPerBlock;
    mSamplePosition += mSamplesPerBlock;
}

int MidiSequencer::usedChannels() const
{
    int used = 0;
    for (const CodecMIDIChannel& c : mChannels)
        used += c.currentTrack != nullptr;
    return used;
}

// Runs every event due at the current tick, then stops at the first later one. nextEventTick is a
// running sum of deltas, so a late event does not delay those after it.
void MidiSequencer::processTrack(CodecMIDITrack* track, bool measuring)
{
    if (!track->data || track->finished)
        return;
    while (!track->finished) {
        if (mCurrentTick < track->nextEventTick)
            return;
        if (!track->deltaPending) {
            uint32_t delta = 0;
            if (!track->readVarLen(&delta)) {
                track->finished = true;
                return;
            }
            track->nextEventTick += delta;
        }
        if (mCurrentTick < track->nextEventTick) {
            // The delta is already consumed. Without this flag the next pass would read the
            // event's status byte as another delta.
            track->deltaPending = true;
            return;
        }
        track->deltaPending = false;
        uint8_t status = 0;
        if (!track->readByte(&status)) {
            track->finished = true;
            return;
        }
        if (status < 0xF0) {
            // A byte below 0x80 is running status: it is already the first data byte and the
            // previous status applies. After 90 3C 64, the bytes 3E 64 start note 62.
            const bool running = status < 0x80;
            const uint8_t first = status;
            if (running)
                status = track->runningStatus;
            CodecMIDIChannel* channel = &mChannels[status & 0x0F];
            channel->currentTrack = track;
            processChannel(channel, track, status, running, first, measuring);
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!track->readVarLen(&length) || !track->skip(length))
                track->finished = true;
        } else if (status == 0xFF)
            processMeta(track, measuring);
        track->runningStatus = status;
    }
}

void MidiSequencer::processMeta(CodecMIDITrack* track, bool measuring)
{
    uint8_t type = 0;
    uint32_t length = 0;
    if (!track->readByte(&type) || !track->readVarLen(&length)) {
        track->finished = true;
        return;
    }
    const uint32_t left = track->length - track->position;
    if ((type >= 0x01 && type <= 0x09) || type == 0x7F) {
        if (left == 0) {
            track->finished = true;
            return;
        }
        const uint32_t taken = std::min(length, left);
        if (measuring && mListener) {
            char name[32];
            if (type == 0x7F)
                std::strcpy(name, "Proprietory Data");
            else if (type == 0x03)
                std::snprintf(name, sizeof(name), TEXT_TAGS[3], track->index);
            else
                std::strcpy(name, TEXT_TAGS[type]);
            // The text points into the track's data and has no terminator; the listener has to go
            // by the length.
            mListener->textTag(name, track->data + track->position, taken, mElapsedMs);
        }
        track->position += taken;
        return;
    }
    switch (type) {
    case 0x20: track->finished = !track->skip(1); break;
    case 0x21:
        if (length)
            track->finished = !track->skip(1);
        break;
    case 0x2F: track->finished = true; break;
    case 0x51:
        if (left == 0) {
            track->finished = true;
            break;
        }
        // A short tempo event keeps the tempo in force.
        if (length >= 3 && left >= 3) {
            const uint8_t* p = track->data + track->position;
            const unsigned int tempo = static_cast<unsigned int>(p[0]) << 16 | p[1] << 8 | p[2];
            // Zero would divide by zero below, so it leaves the tempo alone. The bytes 07 A1 20
            // give 500000 microseconds per quarter note.
            if (tempo) {
                // The block began past the event: the ticks since it were
                // counted at the old tempo. Counted again at the new one,
                // every later event keeps its time, and changes do not add
                // up to a drift. (The measuring pass keeps its ten-tick steps.)
                const double due = track->nextEventTick;
                // With the event due at 96, the clock at 98 and the tempo going from 500000 to
                // 250000, the 2 late ticks become 4 and the clock moves to 100.
                if (!measuring && mCurrentTick > due)
                    mCurrentTick = due + (mCurrentTick - due) * mTempo / tempo;
                mTempo = tempo;
                computeTiming();
            }
        }
        track->position += std::min(length, left);
        break;
    case 0x54: track->finished = !track->skip(5); break;
    case 0x58: track->finished = !track->skip(4); break;
    case 0x59: track->finished = !track->skip(2); break;
    // The result can be ignored: a skip cut short stops at the end of the data, where the next
    // delta read finishes the track.
    default: track->skip(length); break;
    }
}

// Falls back to bank 0 when the listener lacks the channel's current program in the chosen bank.
void MidiSequencer::checkBank(CodecMIDIChannel* channel)
{
    if (channel->bank && mListener && !mListener->hasInstrument(channel->bank, channel->program))
        channel->bank = 0;
}

void MidiSequencer::processChannel(
    CodecMIDIChannel* channel, CodecMIDITrack* track, uint8_t status, bool running, uint8_t first, bool measuring)
{
    // Repeated at each message because a reset, controller 32 or checkBank can change the drum
    // channel's bank.
    if (channel->number == DRUM_CHANNEL && channel->bank != DRUM_BANK)
        channel->bank = DRUM_BANK;
    // A running byte with no channel status before it ends here and is dropped.
    const int kind = status & 0xF0;
    if (kind >= 0xF0 || kind < 0x80)
        return;
    // Program change and channel pressure carry one data byte, the other kinds two.
    const int needed = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    uint8_t data[2] = {};
    int have = 0;
    if (running)
        data[have++] = first;
    while (have < needed)
        if (!track->readByte(&data[have++])) {
            track->finished = true;
            return;
        }
    const int a = data[0], b = data[1];
    switch (kind) {
    case 0x80:
        if (!measuring && mListener)
            mListener->noteOff(channel, a);
        break;
    case 0x90:
        channel->lastVelocity = static_cast<uint8_t>(b);
        // Called in the measuring pass too, unlike noteOff, with the flag telling the two apart. A
        // velocity of 0, MIDI's other form of note off, is passed on unchanged.
        if (mListener)
            mListener->noteOn(channel, a, b, measuring);
        break;
    case 0xB0:
        switch (a) {
        case 0:
            if (channel->number != DRUM_CHANNEL) {
                // Assigning clears the low part, so controller 0 has to come before 32, which ORs
                // its value in: 1 then 2 gives 258 if checkBank keeps both.
                channel->bank = static_cast<uint32_t>(b) * 256;
                checkBank(channel);
            }
            break;
        case 1: channel->modulation = b; break;
        case 6:
            if (channel->registeredParameter == 0)
                channel->bendRange = b * 256;
            break;
        case 7: channel->volume = b; break;
        case 10: channel->pan = b; break;
        case 11: channel->expression = b; break;
        case 32:
            channel->bank |= static_cast<uint32_t>(b);
            checkBank(channel);
            break;
        case 38:
            if (channel->registeredParameter == 0)
                channel->bendRange |= b;
            break;
        case 64: channel->sustain = b != 0; break;
        case 100: channel->registeredParameter |= b; break;
        case 101: channel->registeredParameter = b * 256; break;
        default: break;
        }
        break;
    case 0xC0:
        channel->program = static_cast<uint8_t>(a);
        if (channel->number == DRUM_CHANNEL && mListener && !mListener->hasInstrument(channel->bank, channel->program))
            channel->program = 0;
        break;
    // Two 7-bit halves, low first, centred on 0: 0 and 64 give 0, 127 and 127 give 8191.
    case 0xE0: channel->pitchBend = b * 128 + a - 8192; break;
    default: break;  // pressure: consumed, no effect
    }
}

}  // namespace AUD
