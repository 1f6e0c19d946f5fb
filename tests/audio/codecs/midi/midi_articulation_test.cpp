#include <gtest/gtest.h>

#include <cmath>

#include "audio/codecs/dls_codec.h"
#include "audio/codecs/midi_articulation.h"
#include "audio/codecs/midi_sequencer.h"

namespace {

using AUD::CodecDLSConnection;
using AUD::MidiArticulation;

AUD::CodecMIDIChannel fullChannel()
{
    AUD::CodecMIDIChannel c {};
    c.number = 1;
    c.volume = 127;
    c.expression = 127;
    c.pan = 64;
    c.bendRange = 0x200;
    c.userVolume = 1.0f;
    return c;
}

// Runs a held note for `heldMs`, releases it and returns each 1 ms block's
// volume until the voice ends.
std::vector<float> render(MidiArticulation& a, const AUD::CodecMIDIChannel& c, float heldMs, float maxMs = 5000)
{
    std::vector<float> out;
    float v = 0;
    for (float t = 0; t < maxMs; t += 1.0f) {
        if (t >= heldMs)
            a.keyReleased = true;
        if (!a.updateVolume(c, 127, 1.0f, &v))
            break;
        out.push_back(v);
        a.advance(1.0f);
    }
    return out;
}

TEST(MidiArticulation, TablesAndTimes)
{
    EXPECT_FLOAT_EQ(MidiArticulation::gainTable()[192], 1.0f);
    EXPECT_FLOAT_EQ(MidiArticulation::gainTable()[180], 0.5012f);
    EXPECT_FLOAT_EQ(MidiArticulation::gainTable()[96], 0.0040f);
    EXPECT_FLOAT_EQ(MidiArticulation::gainTable()[0], 0.0f);
    EXPECT_FLOAT_EQ(MidiArticulation::timeTable()[0], 0.977f);
    EXPECT_FLOAT_EQ(MidiArticulation::timeTable()[127], 41611.383f);
    EXPECT_FLOAT_EQ(MidiArticulation::timeOf(0), 1225.159f) << "one second of time-cents is entry 85";
    EXPECT_FLOAT_EQ(MidiArticulation::timeOf(INT32_MIN), 0.0f);
    EXPECT_FLOAT_EQ(MidiArticulation::timeOf(-2000000000), MidiArticulation::timeTable()[0]);
    EXPECT_FLOAT_EQ(MidiArticulation::timeOf(2000000000), MidiArticulation::timeTable()[127]);
}

// Without blocks: full level while held, a 50 ms fade from 0 to -96 dB
// after the key is released, ending below 1/1024 (-60.5 dB, ~32 ms in).
TEST(MidiArticulation, DefaultEnvelopeHoldsThenFades)
{
    const AUD::CodecMIDIChannel c = fullChannel();
    MidiArticulation a;
    a.init(nullptr, 0, c, 60, 127);
    EXPECT_FLOAT_EQ(a.volume.duration[2], 50.0f);
    const std::vector<float> v = render(a, c, 100);
    ASSERT_GT(v.size(), 100u);
    EXPECT_FLOAT_EQ(v[50], 1.0f);
    const size_t releaseMs = v.size() - 100;
    EXPECT_GE(releaseMs, 31u);
    EXPECT_LE(releaseMs, 33u);
    for (size_t i = 101; i < v.size(); ++i)
        EXPECT_LE(v[i], v[i - 1]) << "the release only falls";

    // The sustain pedal keeps a released key in its sustain.
    AUD::CodecMIDIChannel pedal = c;
    pedal.sustain = true;
    MidiArticulation held;
    held.init(nullptr, 0, pedal, 60, 127);
    EXPECT_EQ(render(held, pedal, 0, 300).size(), 300u);
}

// A one-second attack rises linearly in amplitude; a 50 % sustain settles
// at -48 dB after the decay.
TEST(MidiArticulation, AttackDecayAndSustainFromBlocks)
{
    const AUD::CodecMIDIChannel c = fullChannel();
    const CodecDLSConnection blocks[] = {{0, 0, 0x0206, 0, 0}, {0, 0, 0x0207, 0, -78643200 * 2},  // 250 ms of decay
        {0, 0, 0x020A, 0, 500 * 65536}};
    MidiArticulation a;
    a.init(blocks, 3, c, 60, 127);
    const float attack = 1225.159f;
    EXPECT_FLOAT_EQ(a.volume.duration[0], attack);
    EXPECT_FLOAT_EQ(a.volume.sustain, -48.0f);
    const std::vector<float> v = render(a, c, 4000);
    EXPECT_NEAR(v[static_cast<size_t>(attack / 2)], 0.5f, 0.01f);
    EXPECT_NEAR(v[static_cast<size_t>(attack / 4)], 0.25f, 0.01f);
    EXPECT_FLOAT_EQ(v[3000], 0.0040f) << "sustained at table entry 96";

    // Blocks with a non-unconditional source do not set a time alone.
    const CodecDLSConnection velocityOnly[] = {{2, 0, 0x0206, 0, 78643200}};
    MidiArticulation b;
    b.init(velocityOnly, 1, c, 60, 127);
    EXPECT_FLOAT_EQ(b.volume.duration[0], 0.0f);
}

TEST(MidiArticulation, PitchFromNoteBendLfoAndEnvelope)
{
    AUD::CodecMIDIChannel c = fullChannel();
    MidiArticulation a;
    a.init(nullptr, 0, c, 60, 100);
    EXPECT_FLOAT_EQ(a.updatePitch(c, 60, 0, 60), 0.0f) << "the unity note plays at the sample's rate";
    EXPECT_FLOAT_EQ(a.updatePitch(c, 72, -5, 60), 1195.0f);
    c.pitchBend = 8191;
    EXPECT_NEAR(a.updatePitch(c, 60, 0, 60), 199.98f, 0.01f);
    c.bendRange = 12 * 256;
    EXPECT_NEAR(a.updatePitch(c, 60, 0, 60), 1200.0f * 8191 / 8192, 0.01f);

    const CodecDLSConnection lfo[] = {{0, 0, 0x0104, 0, 0}, {1, 0, 0x0003, 0, 50 * 65536}};
    MidiArticulation v;
    c = fullChannel();
    v.init(lfo, 2, c, 60, 100);
    EXPECT_NEAR(v.lfoFrequency, 8.176f, 0.001f);
    EXPECT_FLOAT_EQ(v.lfoPitchDepth, 50.0f);
    v.advance(1000.0f / 8.176f / 4);  // a quarter period: the vibrato's peak
    EXPECT_NEAR(v.updatePitch(c, 60, 0, 60), 50.0f, 0.1f);

    // A pitch envelope an octave deep, attack 0 ms, sustain 0: the note
    // starts an octave up and falls back over the decay. (Its default
    // sustain of 1.0 would hold it up there.)
    const CodecDLSConnection env[] = {{5, 0, 0x0003, 0, 1200 * 65536}, {0, 0, 0x030B, 0, 0}, {0, 0, 0x030E, 0, 0}};
    MidiArticulation p;
    p.init(env, 3, c, 60, 100);
    ASSERT_TRUE(p.pitchEnabled);
    EXPECT_NEAR(p.updatePitch(c, 60, 0, 60), 1200.0f, 1.0f);
    p.advance(1225.159f / 2);
    EXPECT_NEAR(p.updatePitch(c, 60, 0, 60), 600.0f, 2.0f);
}

}  // namespace
