#include "audio/channels/aud_channelgroupi.h"
#include "audio/dsp/aud_dsp_lowpass.h"
#include "audio/dsp/aud_dsp_sfxreverb.h"
#include "audio/system/aud_systemi.h"
#include "tests/audio/dsp/effects/effect_fixture.h"

using namespace AUD;

namespace
{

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

} // namespace

class SystemReverb : public EffectSystem
{
  protected:
    // Plays the tone with the channel's reverb room level for half a second,
    // stops it and returns the RMS of what follows (after 50 ms).
    double tailAfterStop(SoundI *sound, int room)
    {
        Channel channel;
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        ChannelI *playing = nullptr;
        EXPECT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
        const AUD_REVERB_CHANNELPROPERTIES properties{0, room, 0x10, 0};
        EXPECT_EQ(playing->setReverbProperties(&properties), AUD_OK);
        EXPECT_EQ(playing->setPaused(false), AUD_OK);
        recorder.mixFor(handle, recorder.seconds() + 0.5);
        playing->stop();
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
    SoundI *sound = tone(300.0);
    const double dry = tailAfterStop(sound, -10000);
    const double wet = tailAfterStop(sound, 0);
    EXPECT_LT(dry, 1e-3) << "a channel sending nothing stops dead";
    EXPECT_GT(wet, 0.01) << "the reverb rings on after the channel stops";

    // Turning the room down by 20 dB turns the tail down by as much.
    const double quieter = tailAfterStop(sound, -2000);
    EXPECT_NEAR(dB(quieter / wet), -20.0, 3.0);
}

TEST_F(SystemReverb, InstancesAndChannelRecords)
{
    AUD_REVERB_PROPERTIES properties = hall(4, 1.0f);
    EXPECT_EQ(system()->setReverbProperties(&properties), AUD_ERR_REVERB_INSTANCE);
    EXPECT_EQ(system()->setReverbProperties(nullptr), AUD_ERR_INVALID_PARAM);

    properties = hall(2, 30.0f);
    properties.hfReference = 100.0f;
    ASSERT_EQ(system()->setReverbProperties(&properties), AUD_OK);
    AUD_REVERB_PROPERTIES stored{};
    stored.instance = 2;
    ASSERT_EQ(system()->getReverbProperties(&stored), AUD_OK);
    EXPECT_EQ(stored.decayTime, 20.0f);
    EXPECT_EQ(stored.hfReference, 1000.0f);
    ASSERT_NE(system()->getGlobalReverb().getInstanceUnit(2), nullptr);
    ASSERT_EQ(system()->flushDSPConnectionRequests(true), AUD_OK);
    float decay = 0.0f;
    char text[32];
    ASSERT_EQ(system()->getGlobalReverb().getInstanceUnit(2)->getParameter(DSPSfxReverb::DECAY_TIME, &decay, text, 32),
              AUD_OK);
    EXPECT_EQ(decay, 20.0f) << "the unit follows the stored properties";

    // A channel's record for instance 2 keeps that instance's bit alone.
    Channel channel;
    ASSERT_EQ(handle.playSound(-1, tone(300.0), false, &channel), AUD_OK);
    ChannelI *playing = nullptr;
    ASSERT_EQ(ChannelI::validate(channel.handle(), &playing), AUD_OK);
    const AUD_REVERB_CHANNELPROPERTIES sent{-300, -500, 0x40 | 0x1, 0};
    ASSERT_EQ(playing->setReverbProperties(&sent), AUD_OK);
    AUD_REVERB_CHANNELPROPERTIES back{0, 0, 0x40, 0};
    ASSERT_EQ(playing->getReverbProperties(&back), AUD_OK);
    EXPECT_EQ(back.room, -500);
    EXPECT_EQ(back.flags, 0x40u | 0x1u);
    AUD_REVERB_CHANNELPROPERTIES first{0, 0, 0x10, 0};
    ASSERT_EQ(playing->getReverbProperties(&first), AUD_OK);
    EXPECT_EQ(first.direct, -300) << "other instances take the direct level";
    EXPECT_EQ(first.room, 0);
}

TEST_F(SystemReverb, ZonesBlendIntoTheAmbientReverb)
{
    ReverbI *zone = nullptr;
    ASSERT_EQ(system()->createReverb(&zone), AUD_OK);
    bool active = false;
    ASSERT_EQ(system()->get3DReverbActive(&active), AUD_OK);
    EXPECT_TRUE(active);
    AUD_REVERB_PROPERTIES properties = hall(0, 3.0f);
    properties.room = -1000;
    ASSERT_EQ(zone->setProperties(&properties), AUD_OK);
    const AUD_VECTOR centre{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(zone->set3DAttributes(&centre, 0.0f, 10.0f), AUD_OK);

    // The listener 4 units out of 10 has a weight of 0.6.
    const AUD_VECTOR at{4.0f, 0.0f, 0.0f};
    ASSERT_EQ(system()->set3DListenerAttributes(0, &at, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system()->update3DReverbs(), AUD_OK);
    AUD_REVERB_PROPERTIES ambient{};
    ASSERT_EQ(system()->getReverbAmbientProperties(&ambient), AUD_OK);
    EXPECT_NE(system()->getAmbientReverb().getInstanceUnit(0), nullptr);
    EXPECT_NEAR(ambient.decayTime, 0.6f * 3.0f, 1e-4);
    // 0.6 of the zone's room with 0.4 of a silent room.
    EXPECT_EQ(ambient.room, static_cast<int>(500.0 * std::log(0.6 * std::exp(-2.0) + 0.4 * std::exp(-20.0)) + 0.5));

    // Out of the zone nothing of it is left.
    const AUD_VECTOR away{50.0f, 0.0f, 0.0f};
    ASSERT_EQ(system()->set3DListenerAttributes(0, &away, nullptr, nullptr, nullptr), AUD_OK);
    ASSERT_EQ(system()->update3DReverbs(), AUD_OK);
    ASSERT_EQ(system()->getReverbAmbientProperties(&ambient), AUD_OK);
    EXPECT_EQ(ambient.room, -9999) << "a silent room, rounded towards zero";

    ASSERT_EQ(zone->release(true), AUD_OK);
    ASSERT_EQ(system()->get3DReverbActive(&active), AUD_OK);
    EXPECT_FALSE(active) << "the last zone gone turns 3D reverb off";
    EXPECT_EQ(system()->getAmbientReverb().getInstanceUnit(0), nullptr) << "and the ambient reverb stops mixing";
}

TEST(ReverbObject, PresenceAndPropertyMix)
{
    ReverbI zone;
    const AUD_VECTOR centre{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(zone.set3DAttributes(&centre, 10.0f, 20.0f), AUD_OK);
    struct Case
    {
        float distance, gain, weight;
    };
    for (const Case &c : {Case{5.0f, 1.0f, 1.0f}, Case{15.0f, 0.0316228f, 0.5f}, Case{25.0f, 0.0f, 0.0f}})
    {
        float gain = -1.0f, weight = -1.0f;
        zone.getPresence(AUD_VECTOR{0.0f, c.distance, 0.0f}, &gain, &weight);
        EXPECT_NEAR(gain, c.gain, 1e-5) << c.distance;
        EXPECT_NEAR(weight, c.weight, 1e-5) << c.distance;
    }

    ReverbI::Mix mix{};
    AUD_REVERB_PROPERTIES a = defaultReverbProperties(), b = defaultReverbProperties();
    a.room = -1000;
    b.room = 0;
    ReverbI::accumulateProperties(&mix, a, 0.5f);
    ReverbI::accumulateProperties(&mix, b, 0.5f);
    AUD_REVERB_PROPERTIES out{};
    ReverbI::finishMix(&out, mix, 1.0f);
    EXPECT_EQ(out.room, -282);
    EXPECT_NEAR(out.hfReference, 5000.0f, 0.5f);

    // One reverb alone: negative millibels come back one higher.
    ReverbI::Mix single{};
    ReverbI::accumulateProperties(&single, a, 1.0f);
    ReverbI::finishMix(&out, single, 1.0f);
    EXPECT_EQ(out.room, -999);
    EXPECT_NEAR(out.decayTime, a.decayTime, 1e-6);
}

TEST_F(SystemReverb, EffectsOnAGroupAndOnTheWholeMix)
{
    ChannelGroup *handleGroup = nullptr;
    ASSERT_EQ(system()->createChannelGroup("effects", &handleGroup), AUD_OK);
    ChannelGroupI *group = static_cast<ChannelGroupI *>(handleGroup);
    SoundI *sound = tone(4000.0);
    const auto level = [&](ChannelGroupI *into) {
        Channel channel;
        EXPECT_EQ(handle.playSound(-1, sound, true, &channel), AUD_OK);
        ChannelI *playing = nullptr;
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
    const double dry = level(group);
    DSPI *lowpass = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(lowpass->setParameter(0, 500.0f), AUD_OK);
    EXPECT_EQ(handleGroup->addDSP(nullptr, nullptr), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(handleGroup->addDSP(lowpass, nullptr), AUD_OK);
    const double grouped = level(group);
    EXPECT_GT(dry, 0.1);
    EXPECT_LT(dB(grouped / dry), -30.0) << "the group's lowpass takes the tone away";

    // Channels of other groups pass, until the same filter is on the whole mix.
    ChannelGroupI *master = system()->getMasterGroup();
    EXPECT_NEAR(dB(level(master) / dry), 0.0, 1.0);
    DSPI *whole = makeUnit(DSPLowPass::TYPE);
    ASSERT_EQ(whole->setParameter(0, 500.0f), AUD_OK);
    ASSERT_EQ(system()->addDSP(whole, nullptr), AUD_OK);
    EXPECT_LT(dB(level(master) / dry), -30.0);
}
