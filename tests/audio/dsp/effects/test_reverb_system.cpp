/*
 * Plays tones through a whole system and judges reverb mostly by what the recorder catches after a
 * voice stops: a dry voice ends at once, one that feeds a reverb rings on. Three sources of reverb
 * are covered: the global instances, which a channel feeds at its own level; the ambient one,
 * blended from zones by the listener's distance; and zones with a unit of their own. Recorded
 * frames pile up within a test, so each measurement works out where its own part starts. Clamping,
 * memory counts, the output's callback and group effects are checked besides.
 */
#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_lowpass.h"
#include "audio/dsp/aud_dsp_sfxreverb.h"
#include "audio/system/aud_systemi.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace {

// Neither the instance nor the decay is checked here: an instance of 4 and a decay of 30 s reach
// the library as given, which is what the refusal and clamping tests rely on.
AUD_REVERB_PROPERTIES hall(int instance, float decay)
{
    AUD_REVERB_PROPERTIES p = defaultReverbProperties(instance);
    p.environment = 0;
    p.room = 0;
    p.roomHF = 0;
    p.reflections = -1000;
    p.reverb = 0;
    p.decayTime = decay;
    p.decayHFRatio = 1.0f;
    p.diffusion = 100.0f;
    p.density = 100.0f;
    return p;
}

}  // namespace

class SystemReverb : public EffectSystem {
protected:
    // Plays the tone with the channel's reverb room level for half a second,
    // stops it and returns the RMS of what follows (after 50 ms).
    double tailAfterStop(SoundI* sound, int room)
    {
        Channel channel;
        // Started paused, so that the reverb level is in place before the first sample is mixed.
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        ChannelI* playing = nullptr;
        EXPECT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
        // The instance is picked by a flag bit, 0x10 shifted left by its number: 0x10 for instance
        // 0, 0x40 for instance 2.
        const AUD_REVERB_CHANNELPROPERTIES properties {0, room, 0x10, 0};
        EXPECT_EQ(playing->setReverbProperties(&properties), AUD_OK);
        EXPECT_EQ(playing->setPaused(false), AUD_OK);
        // The time passed is the point to reach, not a length, hence the sum with the seconds
        // already recorded.
        recorder.mixFor(handle, recorder.seconds() + 0.5);
        playing->stop();
        // Left and right alternate in frames, so half its size is the frame count. This must be
        // read before mixing on. RATE / 20 skips 1200 frames at 24000 Hz, the 50 ms right after
        // the stop.
        const size_t from = recorder.frames.size() / 2 + TestRecorder::RATE / 20;
        recorder.mixFor(handle, recorder.seconds() + 0.4);
        std::vector<float> left;
        for (size_t i = from; i < recorder.frames.size() / 2; ++i)
            left.push_back(recorder.frames[i * 2] / 32768.0f);
        return rms(left);
    }
};

TEST_F(SystemReverb, AChannelsReverbReachesTheMix)
{
    EXPECT_EQ(system()->getGlobalReverb().getInstanceUnit(0), nullptr) << "no unit until reverb is asked for";
    const AUD_REVERB_PROPERTIES properties = hall(0, 2.0f);
    ASSERT_EQ(system()->setReverbProperties(&properties), AUD_OK);
    ASSERT_NE(system()->getGlobalReverb().getInstanceUnit(0), nullptr);
    SoundI* sound = tone(300.0);
    // The dry run comes first, while the reverb has not been fed anything that could ring into it.
    const double dry = tailAfterStop(sound, -10000);
    const double wet = tailAfterStop(sound, 0);
    EXPECT_LT(dry, 1e-3) << "a channel sending nothing stops dead";
    EXPECT_GT(wet, 0.01) << "the reverb rings on after the channel stops";

    // Turning the room down by 20 dB turns the tail down by as much.
    const double quieter = tailAfterStop(sound, -2000);
    // This run starts with the tail of the one before still fading. Some 0.9 s later that is about
    // 27 dB down at a decay of 2 s, which lifts a tail at -20 dB to roughly -19, within the 3 dB
    // allowed.
    EXPECT_NEAR(dB(quieter / wet), -20.0, 3.0);
}

TEST_F(SystemReverb, InstancesAndChannelRecords)
{
    AUD_REVERB_PROPERTIES properties = hall(4, 1.0f);
    EXPECT_EQ(system()->setReverbProperties(&properties), AUD_ERR_REVERB_INSTANCE);
    EXPECT_EQ(system()->setReverbProperties(nullptr), AUD_ERR_INVALID_PARAM);

    // Values past a limit are clamped and stored, not refused: 30 s becomes 20 and 100 Hz becomes
    // 1000.
    properties = hall(2, 30.0f);
    properties.hfReference = 100.0f;
    ASSERT_EQ(system()->setReverbProperties(&properties), AUD_OK);
    AUD_REVERB_PROPERTIES stored {};
    stored.instance = 2;
    ASSERT_EQ(system()->getReverbProperties(&stored), AUD_OK);
    EXPECT_EQ(stored.decayTime, 20.0f);
    EXPECT_EQ(stored.hfReference, 1000.0f);
    ASSERT_NE(system()->getGlobalReverb().getInstanceUnit(2), nullptr);
    // The unit takes new settings in when the requests are flushed; asked earlier it would still
    // report the old ones.
    ASSERT_EQ(system()->flushDSPConnectionRequests(true), AUD_OK);
    float decay = 0.0f;
    char text[32];
    ASSERT_EQ(system()->getGlobalReverb().getInstanceUnit(2)->getParameter(DSPSfxReverb::DECAY_TIME, &decay, text, 32),
        AUD_OK);
    EXPECT_EQ(decay, 20.0f) << "the unit follows the stored properties";

    // A channel's record for instance 2 keeps that instance's bit alone.
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, tone(300.0), false, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    const AUD_REVERB_CHANNELPROPERTIES sent {-300, -500, 0x40 | 0x1, 0};
    ASSERT_EQ(playing->setReverbProperties(&sent), AUD_OK);
    AUD_REVERB_CHANNELPROPERTIES back {0, 0, 0x40, 0};
    ASSERT_EQ(playing->getReverbProperties(&back), AUD_OK);
    EXPECT_EQ(back.room, -500);
    EXPECT_EQ(back.flags, 0x40u | 0x1u);
    // Reading picks the instance by its flag bit too. The direct level is shared between
    // instances, so instance 0 shows -300, but its own room was not set and stays 0.
    AUD_REVERB_CHANNELPROPERTIES first {0, 0, 0x10, 0};
    ASSERT_EQ(playing->getReverbProperties(&first), AUD_OK);
    EXPECT_EQ(first.direct, -300) << "other instances take the direct level";
    EXPECT_EQ(first.room, 0);
}

TEST_F(SystemReverb, ZonesBlendIntoTheAmbientReverb)
{
    ReverbI* zone = nullptr;
    ASSERT_EQ(system()->createReverb(&zone), AUD_OK);
    bool active = false;
    ASSERT_EQ(system()->get3DReverbActive(&active), AUD_OK);
    EXPECT_TRUE(active);
    AUD_REVERB_PROPERTIES properties = hall(0, 3.0f);
    properties.room = -1000;
    ASSERT_EQ(zone->setProperties(&properties), AUD_OK);
    const AUD_VECTOR centre {0.0f, 0.0f, 0.0f};
    // Full at the centre, nothing from 10 units on, and linear between: (10 - 4) / 10 = 0.6 for
    // the listener below.
    ASSERT_EQ(zone->set3DAttributes(&centre, 0.0f, 10.0f), AUD_OK);

    // The listener 4 units out of 10 has a weight of 0.6.
    const AUD_VECTOR at {4.0f, 0.0f, 0.0f};
    ASSERT_EQ(system()->set3DListenerAttributes(0, &at, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system()->update3DReverbs(), AUD_OK);
    AUD_REVERB_PROPERTIES ambient {};
    ASSERT_EQ(system()->getReverbAmbientProperties(&ambient), AUD_OK);
    EXPECT_NE(system()->getAmbientReverb().getInstanceUnit(0), nullptr);
    // The silent remainder has no share in the decay, so 1.8 s is left. Room levels are mixed as
    // exp(mB / 500): -1000 gives exp(-2) and silence at -10000 gives exp(-20). The sum comes to
    // about -1255.4 mB; with 0.5 added and the fraction cut towards zero the result is -1254.
    EXPECT_NEAR(ambient.decayTime, 0.6f * 3.0f, 1e-4);
    // 0.6 of the zone's room with 0.4 of a silent room.
    EXPECT_EQ(ambient.room, static_cast<int>(500.0 * std::log(0.6 * std::exp(-2.0) + 0.4 * std::exp(-20.0)) + 0.5));

    // Out of the zone nothing of it is left.
    const AUD_VECTOR away {50.0f, 0.0f, 0.0f};
    ASSERT_EQ(system()->set3DListenerAttributes(0, &away, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system()->update3DReverbs(), AUD_OK);
    ASSERT_EQ(system()->getReverbAmbientProperties(&ambient), AUD_OK);
    // -10000 plus 0.5 is -9999.5, which the cast to int cuts to -9999.
    EXPECT_EQ(ambient.room, -9999) << "a silent room, rounded towards zero";

    ASSERT_EQ(zone->release(true), AUD_OK);
    ASSERT_EQ(system()->get3DReverbActive(&active), AUD_OK);
    EXPECT_FALSE(active) << "the last zone gone turns 3D reverb off";
    EXPECT_EQ(system()->getAmbientReverb().getInstanceUnit(0), nullptr) << "and the ambient reverb stops mixing";
}

// Works on a bare zone object and the static mixing steps, with no system set up: a cleared Mix
// gathers weighted records, and finishMix turns the sums back into one record.
TEST(ReverbObject, PresenceAndPropertyMix)
{
    ReverbI zone;
    const AUD_VECTOR centre {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(zone.set3DAttributes(&centre, 10.0f, 20.0f), AUD_OK);
    struct Case {
        float distance, gain, weight;
    };
    // The full range ends at 10 units and silence begins at 20. Halfway the weight is 0.5, while
    // the gain has already dropped to 10 to the power -1.5, 30 dB down.
    for (const Case& c : {Case {5.0f, 1.0f, 1.0f}, Case {15.0f, 0.0316228f, 0.5f}, Case {25.0f, 0.0f, 0.0f}}) {
        float gain = -1.0f, weight = -1.0f;
        zone.getPresence(AUD_VECTOR {0.0f, c.distance, 0.0f}, &gain, &weight);
        EXPECT_NEAR(gain, c.gain, 1e-5) << c.distance;
        EXPECT_NEAR(weight, c.weight, 1e-5) << c.distance;
    }

    ReverbI::Mix mix {};
    AUD_REVERB_PROPERTIES a = defaultReverbProperties(), b = defaultReverbProperties();
    a.room = -1000;
    b.room = 0;
    ReverbI::accumulateProperties(&mix, a, 0.5f);
    ReverbI::accumulateProperties(&mix, b, 0.5f);
    AUD_REVERB_PROPERTIES out {};
    ReverbI::finishMix(&out, mix, 1.0f);
    // 0.5 exp(-2) + 0.5 exp(0) is 0.5677; 500 times its logarithm is -283.1, and adding 0.5 and
    // cutting towards zero gives -282.
    EXPECT_EQ(out.room, -282);
    EXPECT_NEAR(out.hfReference, 5000.0f, 0.5f);

    // One reverb alone: negative millibels come back one higher.
    ReverbI::Mix single {};
    ReverbI::accumulateProperties(&single, a, 1.0f);
    ReverbI::finishMix(&out, single, 1.0f);
    EXPECT_EQ(out.room, -999);
    EXPECT_NEAR(out.decayTime, a.decayTime, 1e-6);
}

TEST_F(SystemReverb, EffectsOnAGroupAndOnTheWholeMix)
{
    ChannelGroup* handleGroup = nullptr;
    ASSERT_EQ(system()->createChannelGroup("effects", &handleGroup), AUD_OK);
    ChannelGroupI* group = static_cast<ChannelGroupI*>(handleGroup);
    SoundI* sound = tone(4000.0);
    // Plays the tone through the given group for 0.4 s and measures the left channel over the last
    // 0.2 s only, so that the start of the tone and of the filter stays out of the figure.
    const auto level = [&](ChannelGroupI* into) {
        Channel channel;
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        ChannelI* playing = nullptr;
        EXPECT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
        EXPECT_EQ(playing->setChannelGroup(into), AUD_OK);
        EXPECT_EQ(playing->setPaused(false), AUD_OK);
        recorder.mixFor(handle, recorder.seconds() + 0.4);
        playing->stop();
        std::vector<float> left;
        for (size_t i = recorder.frames.size() / 2 - TestRecorder::RATE / 5; i < recorder.frames.size() / 2; ++i)
            left.push_back(recorder.frames[i * 2] / 32768.0f);
        return rms(left);
    };
    // Has to be measured before the group gets its filter, as the later levels are taken relative
    // to it.
    const double dry = level(group);
    DSPI* lowpass = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(lowpass->setParameter(0, 500.0f), AUD_OK);
    EXPECT_EQ(handleGroup->addDSP(nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(handleGroup->addDSP(lowpass, nullptr), AUD_OK);
    const double grouped = level(group);
    EXPECT_GT(dry, 0.1);
    EXPECT_LT(dB(grouped / dry), -30.0) << "the group's lowpass takes the tone away";

    // Channels of other groups pass, until the same filter is on the whole mix.
    ChannelGroupI* master = system()->getMasterGroup();
    EXPECT_NEAR(dB(level(master) / dry), 0.0, 1.0);
    DSPI* whole = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(whole->setParameter(0, 500.0f), AUD_OK);
    ASSERT_EQ(system()->addDSP(whole, nullptr), AUD_OK);
    EXPECT_LT(dB(level(master) / dry), -30.0);
}

// A zone of its own unit rings for the voices that stand in it, and for
// every voice while the listener stands in it.
TEST_F(SystemReverb, AZoneWithItsOwnUnitRingsForTheVoicesInIt)
{
    EXPECT_EQ(system()->createReverb(nullptr, 1), AUD_ERR_INVALID_PARAM);
    ReverbI* unused = nullptr;
    EXPECT_EQ(system()->createReverb(&unused, 3), AUD_ERR_INVALID_PARAM);

    ReverbI* zone = nullptr;
    ASSERT_EQ(system()->createReverb(&zone, 1), AUD_OK);
    bool active = true;
    ASSERT_EQ(system()->get3DReverbActive(&active), AUD_OK);
    EXPECT_FALSE(active) << "such a zone does not blend into the ambient reverb";
    const AUD_REVERB_PROPERTIES properties = hall(0, 0.5f);
    ASSERT_EQ(zone->setProperties(&properties), AUD_OK);
    const AUD_VECTOR centre {0.0f, 0.0f, 10.0f};
    ASSERT_EQ(zone->set3DAttributes(&centre, 2.0f, 4.0f), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    ASSERT_NE(zone->getInstanceUnit(0), nullptr) << "the zone's unit is made once it has a room";
    EXPECT_EQ(system()->getGlobalReverb().getInstanceUnit(0), nullptr);
    EXPECT_EQ(system()->getAmbientReverb().getInstanceUnit(0), nullptr);

    // Two voices as far from the listener, one in the zone, one 20 units from it.
    SoundI* sound = tone(300.0);
    const auto tailAt = [&](const AUD_VECTOR& position) {
        Channel channel;
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        ChannelI* playing = nullptr;
        EXPECT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
        EXPECT_EQ(playing->setMode(ChannelReal::MODE_3D), AUD_OK);
        // Within 20 units a voice plays at full level, and the positions used lie no farther than
        // that from the listener, so differences in the tail come from the zone and not from
        // distance.
        EXPECT_EQ(playing->set3DMinMaxDistance(20.0f, 1000.0f), AUD_OK);
        EXPECT_EQ(playing->set3DAttributes(&position, nullptr), AUD_OK);
        EXPECT_EQ(playing->setPaused(false), AUD_OK);
        recorder.mixFor(handle, recorder.seconds() + 0.5);
        // Kept before the voice stops: the body is measured back from here and the tail forward
        // from here.
        const size_t playedTo = recorder.frames.size() / 2;
        std::vector<float> body;
        for (size_t i = playedTo - TestRecorder::RATE / 5; i < playedTo; ++i)
            body.push_back(recorder.frames[i * 2] / 32768.0f);
        EXPECT_GT(rms(body), 0.05) << "the voice itself is heard";
        playing->stop();
        const size_t from = playedTo + TestRecorder::RATE / 20;
        // Together with the 0.6 s mixed further down this leaves 1 s after the stop, twice the
        // decay of 0.5 s or about 120 dB of fall.
        recorder.mixFor(handle, recorder.seconds() + 0.4);
        std::vector<float> left;
        for (size_t i = from; i < recorder.frames.size() / 2; ++i)
            left.push_back(recorder.frames[i * 2] / 32768.0f);
        // The room falls silent before the next voice.
        recorder.mixFor(handle, recorder.seconds() + 0.6);
        return rms(left);
    };
    // Both lie 10 units from the listener at the origin. The first is the zone's centre, the
    // second is 20 units from it, well past the outer radius of 4.
    const AUD_VECTOR inside {0.0f, 0.0f, 10.0f}, outside {0.0f, 0.0f, -10.0f};
    const double inZone = tailAt(inside);
    const double outOfZone = tailAt(outside);
    EXPECT_GT(inZone, 0.01) << "the voice in the zone rings on";
    EXPECT_LT(outOfZone, 1e-3) << "the voice outside it stops dead";

    // With the listener in the zone every voice gets its room.
    const AUD_VECTOR listener {0.0f, 0.0f, 9.0f};
    // At 9 the listener is 1 unit from the centre, inside the inner radius of 2 where the gain is
    // full.
    ASSERT_EQ(system()->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(handle.update(), AUD_OK);
    EXPECT_FLOAT_EQ(zone->getZoneGain(), 1.0f);
    // 21 units from the zone's centre, so the voice's own place would give it no reverb; the
    // listener's place does.
    const AUD_VECTOR farther {0.0f, 0.0f, -11.0f};
    EXPECT_GT(tailAt(farther), 0.01);

    ASSERT_EQ(zone->release(true), AUD_OK);
    EXPECT_EQ(system()->countReverbZones(1), 0);
    EXPECT_LT(tailAt(inside), 1e-3) << "a released zone leaves no reverb behind";
}

namespace {

// The callback is a plain function with nothing captured, so what it hears and what it answers
// live at file scope. A test using them has to clear the list and set the answer first.
std::vector<AUD_REVERB_PROPERTIES> heardByOutput;
AUD_RESULT outputAnswer = AUD_OK;

AUD_RESULT outputReverb(AUD_OUTPUT_STATE* state, const AUD_REVERB_PROPERTIES* properties)
{
    EXPECT_NE(state, nullptr);
    heardByOutput.push_back(*properties);
    return outputAnswer;
}

}  // namespace

// An output with a reverb of its own hears every change of the global
// reverb, as stored, and its answer is the caller's.
TEST_F(SystemReverb, AnOutputWithAReverbFollowsTheGlobalOne)
{
    Output* output = system()->getOutputPlugin();
    ASSERT_NE(output, nullptr);
    // One entry of the copied description is replaced and the whole is set back, so the output's
    // other callbacks stay as they were.
    AUD_OUTPUT_DESCRIPTION_EX description = output->getDescription();
    description.setreverb = outputReverb;
    output->setDescription(description);
    heardByOutput.clear();
    outputAnswer = AUD_OK;

    AUD_REVERB_PROPERTIES properties = hall(1, 30.0f);
    ASSERT_EQ(system()->setReverbProperties(&properties), AUD_OK);
    ASSERT_EQ(heardByOutput.size(), 1u);
    EXPECT_EQ(heardByOutput[0].instance, 1);
    EXPECT_EQ(heardByOutput[0].decayTime, 20.0f) << "the output gets the stored, clamped record";

    ASSERT_EQ(system()->setReverbAmbientProperties(&properties), AUD_OK);
    ReverbI* zone = nullptr;
    ASSERT_EQ(system()->createReverb(&zone, 1), AUD_OK);
    ASSERT_EQ(zone->setProperties(&properties), AUD_OK);
    EXPECT_EQ(heardByOutput.size(), 1u) << "the ambient reverb and zones are the library's own";

    outputAnswer = AUD_ERR_UNSUPPORTED;
    EXPECT_EQ(system()->setReverbProperties(&properties), AUD_ERR_UNSUPPORTED);
    // Put back because the variable outlives the test and the output still holds the callback.
    outputAnswer = AUD_OK;
}

// The system's memory report counts the reverb tables and zones under their
// own category and each reverb unit with its delay lines under the units'.
TEST_F(SystemReverb, MemoryReportCountsReverbs)
{
    const unsigned int record = sizeof(ReverbI::ChannelRecord) * static_cast<unsigned int>(system()->getNumChannels());
    // A fresh tracker for each report keeps counts from adding up between calls. The lambda
    // returns nothing, as ASSERT needs, and a failed ASSERT leaves only the lambda.
    const auto report = [&](unsigned int* reverb, unsigned int* units) {
        MemoryTracker details;
        ASSERT_EQ(system()->getMemoryInfo(ReverbI::MEMORY_BIT, 0, reverb, &details), AUD_OK);
        *units = details.getCounter(0, DSP_MEMORY_UNITS);
    };
    unsigned int reverb0 = 0, units0 = 0;
    report(&reverb0, &units0);
    EXPECT_EQ(reverb0, 2 * record) << "the global and the ambient reverb's first table";
    unsigned int again = 0, unitsAgain = 0;
    report(&again, &unitsAgain);
    EXPECT_EQ(again, reverb0) << "a second report counts everything once again";
    EXPECT_EQ(unitsAgain, units0);

    const AUD_REVERB_PROPERTIES properties = hall(0, 2.0f);
    ASSERT_EQ(system()->setReverbProperties(&properties), AUD_OK);
    unsigned int reverb1 = 0, units1 = 0;
    report(&reverb1, &units1);
    // The table for instance 0 was there from the start, so setting the reverb adds only to the
    // units' share.
    EXPECT_EQ(reverb1, reverb0);
    // The longest line alone, the pre-delay, holds 16384 floats at this rate.
    EXPECT_GT(units1 - units0, 16384u * 4u);

    ReverbI* zone = nullptr;
    ASSERT_EQ(system()->createReverb(&zone, 1), AUD_OK);
    unsigned int reverb2 = 0, units2 = 0;
    report(&reverb2, &units2);
    // A new zone adds itself and one table of its own. It has no unit yet, having been given no
    // properties.
    EXPECT_EQ(reverb2 - reverb1, sizeof(ReverbI) + record);
    EXPECT_EQ(units2, units1);
}

// An effect added to a group takes in the channels already playing in it:
// a tone below the cutoff goes on as loud, and bypassing leaves it so.
TEST_F(SystemReverb, AGroupEffectPassesWhatPlaysBelowItsCutoff)
{
    ChannelGroup* handleGroup = nullptr;
    ASSERT_EQ(system()->createChannelGroup("music", &handleGroup), AUD_OK);
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, tone(300.0), true, &channel), AUD_OK);
    ChannelI* playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    ASSERT_EQ(playing->setChannelGroup(static_cast<ChannelGroupI*>(handleGroup)), AUD_OK);
    ASSERT_EQ(playing->setPaused(false), AUD_OK);
    // Each call goes on with the same playing voice: 0.3 s are mixed and the last 0.1 s measured,
    // leaving 0.2 s for a change in the chain to settle.
    const auto next = [&] {
        recorder.mixFor(handle, recorder.seconds() + 0.3);
        std::vector<float> left;
        for (size_t i = recorder.frames.size() / 2 - TestRecorder::RATE / 10; i < recorder.frames.size() / 2; ++i)
            left.push_back(recorder.frames[i * 2] / 32768.0f);
        return rms(left);
    };
    const double open = next();
    EXPECT_GT(open, 0.1);
    DSPI* lowpass = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(lowpass->setParameter(0, 5000.0f), AUD_OK);
    DSPConnectionI* connection = nullptr;
    ASSERT_EQ(handleGroup->addDSP(lowpass, &connection), AUD_OK);
    EXPECT_NE(connection, nullptr);
    EXPECT_NEAR(dB(next() / open), 0.0, 1.0);
    lowpass->setFlag(DSP_FLAG_BYPASS);
    EXPECT_NEAR(dB(next() / open), 0.0, 1.0);
}
