/*
 * Sums a note's connection blocks into LFO settings and two envelopes, then derives a gain and a
 * pitch offset from them as time passes. init has to run first, as it sets every field the other
 * methods read. After that, updateVolume and updatePitch each move their own envelope to the stage
 * its time has reached and read a level from it, while advance only adds milliseconds to the
 * clocks. Both updates share the LFO clock and keyReleased; once that flag is set and the
 * channel's sustain is off, the envelopes go to release.
 */
#include "audio/codecs/midi_articulation.h"

#include <algorithm>
#include <cmath>

#include "audio/codecs/dls_codec.h"
#include "audio/codecs/midi_sequencer.h"

namespace AUD {

namespace {

const float TWO_PI = 6.2831855f;
const float RELEASE_FLOOR = 1.0f / 1024.0f;
const float MIN_RELEASE_MS = 50.0f;

struct Tables {
    float gain[193];
    float time[128];
    Tables()
    {
        for (int i = 0; i <= 192; i++)
            gain[i] = static_cast<float>(std::round(std::pow(10.0, (i - 192) / 40.0) * 10000.0) / 10000.0);
        for (int i = 0; i < 128; i++)
            time[i] = static_cast<float>(std::round(1000.0 * std::pow(2.0, i * 15.5 / 128.0 - 10.0) * 1000.0) / 1000.0);
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

enum SourceRule {
    LFO_ONLY,  // the LFO as source, unscaled
    NOT_LFO_SCALED,  // sources 1, 4 and 5 ignored; velocity and key scale
    PITCH_ENV_ONLY,  // the pitch envelope as source
    PITCH_ENV_TIMES  // sources 1-6 and the controllers ignored, unscaled
};

bool isController(unsigned int s)
{
    return s == 0x81 || s == 0x87 || s == 0x8A || s == 0x8B;
}

// Each rule lists what it turns away, so a source number that no rule names passes all four.
bool passes(SourceRule rule, unsigned int s)
{
    switch (rule) {
    case LFO_ONLY: return !(s == 0 || (s >= 2 && s <= 6) || isController(s));
    case NOT_LFO_SCALED: return !(s == 1 || s == 4 || s == 5);
    case PITCH_ENV_ONLY: return !(s <= 4 || s == 6 || isController(s));
    case PITCH_ENV_TIMES: return !((s >= 1 && s <= 6) || isController(s));
    }
    return false;
}

float controlValue(unsigned int control, const CodecMIDIChannel& channel, int note, int velocity)
{
    switch (control) {
    case 2: return velocity / 128.0f;
    case 3: return note / 128.0f;
    case 0x81: return channel.modulation / 128.0f;
    case 0x87: return channel.volume / 128.0f;
    case 0x8A: return channel.pan / 128.0f;
    case 0x8B: return channel.expression / 128.0f;
    default: return 1.0f;
    }
}

struct Sum {
    bool present = false;
    bool unconditional = false;
    int64_t total = 0;
};

Sum sumOf(const CodecDLSConnection* blocks, uint32_t count, uint16_t destination, SourceRule rule,
    const CodecMIDIChannel& channel, int note, int velocity)
{
    Sum sum;
    const bool scaled = rule == NOT_LFO_SCALED;
    for (uint32_t i = 0; i < count; i++) {
        const CodecDLSConnection& b = blocks[i];
        if (b.destination != destination || !passes(rule, b.source))
            continue;
        sum.present = true;
        sum.unconditional |= b.source == 0;
        // Such a block adds nothing to the total but still counts as present, so init replaces its
        // default even when the sum is 0.
        if (b.transform == 1)
            continue;
        float source = 1.0f;
        if (scaled && b.source == 2)
            source = velocity / 128.0f;
        else if (scaled && b.source == 3)
            source = note / 128.0f;
        sum.total += static_cast<int64_t>(
            source * controlValue(b.control, channel, note, velocity) * static_cast<float>(b.scale));
    }
    return sum;
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

void setEnvelope(MidiEnvelope* e, float attackFrom, float attackTo, float decayFrom, float decayTo, float sustain)
{
    *e = MidiEnvelope {};
    e->sustain = sustain;
    e->start[0] = attackFrom;
    e->end[0] = attackTo;
    e->start[1] = decayFrom;
    e->end[1] = decayTo;
    e->start[2] = decayFrom;
    e->end[2] = decayTo;
}

}  // namespace

const float* MidiArticulation::gainTable()
{
    return tables().gain;
}

const float* MidiArticulation::timeTable()
{
    return tables().time;
}

// 78643200 is 1200 times 65536, so the division yields octaves of time, which are then shifted and
// scaled to an index. A t of 0 gives 85.33, cut to entry 85, about 1225 ms. Results outside the
// table use its first or last entry.
float MidiArticulation::timeOf(int32_t t)
{
    if (t == INT32_MIN)
        return 0.0f;
    float x = (static_cast<float>(t) / 78643200.0f + 10.0f) * 8.533334f;
    if (x < 0.0f)
        x = 0.0f;
    const int index = x >= 128.0f ? 127 : static_cast<int>(x);
    return tables().time[index];
}

// Moves in a straight line from start to end. With a decay from 0 to -96 in 1000 ms and a sustain
// of -24, the level reaches -24 at 250 ms and stays there. A stage of zero length gives its start
// level.
float MidiEnvelope::value() const
{
    if (stage > 2)
        return 0.0f;
    float v =
        duration[stage] > 0.0f ? start[stage] + (end[stage] - start[stage]) * time / duration[stage] : start[stage];
    if (stage == 1 && v < sustain)
        v = sustain;
    return v;
}

// Needs a stage below 3, as it indexes the three-entry arrays unchecked; both callers test for
// that first.
float MidiEnvelope::currentLevel() const
{
    if (duration[stage] <= 0.0f || time > duration[stage]) {
        const float v = start[stage];
        return stage == 1 && v < sustain ? sustain : v;
    }
    return value();
}

// Picks the time at which the release line passes through level, so the release goes on from there
// without a jump. For a release from 0 to -96 in 960 ms, a level of -24 gives 240 ms, leaving 720.
void MidiEnvelope::enterRelease(float level)
{
    stage = 2;
    const float rise = end[2] - start[2];
    time = rise != 0.0f && duration[2] != 0.0f ? (level - start[2]) / (rise / duration[2]) : 0.0f;
}

// Time left over carries into the next stage: 12 ms in a 10 ms attack becomes 2 ms of decay. A
// stage of zero length is passed at once.
void MidiEnvelope::advance(bool holdSustain)
{
    while (stage <= 2 && time >= duration[stage]) {
        if (stage == 1 && holdSustain) {
            time = duration[1];
            return;
        }
        time -= duration[stage];
        stage++;
    }
}

void MidiArticulation::init(
    const CodecDLSConnection* blocks, uint32_t count, const CodecMIDIChannel& channel, int note, int velocity)
{
    lfoDelay = lfoTime = lfoFrequency = lfoVolumeDepth = lfoPitchDepth = 0.0f;
    setEnvelope(&volume, -96.0f, 0.0f, 0.0f, -96.0f, 0.0f);
    setEnvelope(&pitch, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    pitch.start[2] = pitch.end[2] = 0.0f;
    pitchEnabled = false;
    pitchDepth = 0.0f;
    keyReleased = false;
    if (blocks && count) {
        auto sum = [&](uint16_t destination, SourceRule rule) {
            return sumOf(blocks, count, destination, rule, channel, note, velocity);
        };
        Sum s = sum(0x0001, LFO_ONLY);
        // 655360 units are one decibel: 3932160 is 6 dB, a gain of 0.501 and so a depth of 0.499.
        if (s.present)
            lfoVolumeDepth = 1.0f - std::pow(10.0f, -(static_cast<float>(s.total) / 655360.0f) / 20.0f);
        if ((s = sum(0x0003, LFO_ONLY)).present)
            lfoPitchDepth = static_cast<float>(s.total) / 65536.0f;
        // 65536 units are one cent, and 6900 cents stand for 440 Hz; a total of 0 gives about 8.18
        // Hz.
        if ((s = sum(0x0104, NOT_LFO_SCALED)).present)
            lfoFrequency = 440.0f * std::pow(2.0f, (static_cast<float>(s.total) / 65536.0f - 6900.0f) / 1200.0f);
        if ((s = sum(0x0105, NOT_LFO_SCALED)).present)
            lfoDelay = timeOf(clamp32(s.total));
        const uint16_t volumeTimes[] = {0x0206, 0x0207, 0x0209};
        // A duration stays 0 unless at least one block applies without a source; velocity or key
        // blocks alone do not set a time.
        for (int stage = 0; stage < 3; stage++)
            if ((s = sum(volumeTimes[stage], NOT_LFO_SCALED)).present && s.unconditional)
                volume.duration[stage] = timeOf(clamp32(s.total));
        // 65536000 is full level, so half of it gives -48 dB. The value tested apart is 2.048
        // times full and would come out of the formula above 0 dB.
        if ((s = sum(0x020A, NOT_LFO_SCALED)).present)
            volume.sustain =
                s.total == 0x08000000 ? -96.0f : (1.0f - static_cast<float>(s.total) / 65536000.0f) * -96.0f;
        if ((s = sum(0x0003, PITCH_ENV_ONLY)).present) {
            pitchDepth = static_cast<float>(s.total) / 65536.0f;
            pitchEnabled = true;
        }
        if (pitchEnabled) {
            const uint16_t pitchTimes[] = {0x030A, 0x030B, 0x030D};
            for (int stage = 0; stage < 3; stage++)
                if ((s = sum(pitchTimes[stage], PITCH_ENV_TIMES)).present && s.unconditional)
                    pitch.duration[stage] = timeOf(clamp32(s.total));
            if ((s = sum(0x030E, PITCH_ENV_TIMES)).present)
                pitch.sustain = s.total == 0x08000000 ? 0.0f : static_cast<float>(s.total) / 65536000.0f;
        }
    }
    // Holds without any blocks too. advance passes a zero-length release at once, so the voice
    // would end without a fade.
    if (volume.duration[2] < MIN_RELEASE_MS)
        volume.duration[2] = MIN_RELEASE_MS;
}

float MidiArticulation::lfoPhase() const
{
    return std::sin(TWO_PI * lfoFrequency * (lfoTime - lfoDelay) / 1000.0f);
}

bool MidiArticulation::updateVolume(
    const CodecMIDIChannel& channel, int velocity, float attenuationGain, float* volumeOut)
{
    if (keyReleased && !channel.sustain && volume.stage != 2 && volume.stage < 3) {
        // The attack rises evenly in amplitude but the release falls in decibels, so the level is
        // converted: -48 in the attack is an amplitude of 0.5, or -6.02 dB. A level of -96 is left
        // alone, as its logarithm would be minus infinity.
        float level = volume.currentLevel();
        if (volume.stage == 0 && level > -96.0f)
            level = 20.0f * std::log10(level / 96.0f + 1.0f);
        volume.enterRelease(level);
    }
    volume.advance(!keyReleased || channel.sustain);
    if (volume.stage >= 3)
        return false;
    const float level = volume.value();
    float envelope = 0.0f;
    if (volume.stage == 0)
        envelope = level / 96.0f + 1.0f;
    else
        envelope = gainTable()[std::clamp(192 - static_cast<int>(-2.0f * level), 0, 192)];
    float tremolo = 1.0f;
    if (lfoTime >= lfoDelay)
        tremolo = std::clamp(1.0f + lfoPhase() * lfoVolumeDepth, 0.0f, 1.0f);
    // 16129 is 127 squared, so a full controller gives 1 and a velocity of 64 about 0.254.
    const float v = envelope * (velocity * velocity / 16129.0f) * (channel.volume * channel.volume / 16129.0f) *
        (channel.expression * channel.expression / 16129.0f) * attenuationGain * tremolo;
    // Tested before userVolume is applied, so a channel turned down through userVolume does not
    // lose its voices.
    if (volume.stage == 2 && v < RELEASE_FLOOR)
        return false;
    *volumeOut = v * channel.userVolume;
    return true;
}

float MidiArticulation::updatePitch(const CodecMIDIChannel& channel, int noteNumber, int fineTune, int unityNote)
{
    float envelopeCents = 0.0f;
    if (pitchEnabled) {
        if (keyReleased && !channel.sustain && pitch.stage != 2 && pitch.stage < 3)
            pitch.enterRelease(pitch.currentLevel());
        // A sustain of 0 leaves nothing to hold, so the envelope runs on through its release and
        // is switched off even while the key is down.
        pitch.advance((!keyReleased || channel.sustain) && pitch.sustain > 0.0f);
        if (pitch.stage >= 3)
            pitchEnabled = false;
        else
            envelopeCents = pitch.value() * pitchDepth;
    }
    const float vibrato = lfoTime >= lfoDelay ? lfoPhase() * lfoPitchDepth : 0.0f;
    // All terms are cents. A bendRange of 512 is 200 cents, so a pitchBend of 4096 adds 100; note
    // 72 over a unity note of 60 adds 1200.
    return envelopeCents + (channel.bendRange / 256.0f * 100.0f) * (channel.pitchBend / 8192.0f) +
        12800.0f * noteNumber / 128.0f + static_cast<float>(fineTune) - unityNote * 100.0f + vibrato;
}

void MidiArticulation::advance(float ms)
{
    volume.time += ms;
    if (pitchEnabled)
        pitch.time += ms;
    lfoTime += ms;
}

}  // namespace AUD
