/*
 * Builds small trees of channel groups under the fixture's master group and checks what passes
 * down them: volume, pitch, pause, mute and stop. The tests create their groups through group(),
 * which links a new group under a parent, and those that need sound start a channel with play()
 * and move it into a group. They then read the group's effective values, the channel's state or
 * what the TrackVoice behind it was last sent. Further tests move a group to another parent,
 * release one, and check how head units are named and connected.
 */
#include "channel_object_fixture.h"

#include "audio/dsp/aud_dspi.h"

namespace {

using namespace AUD;

class ChannelGroupTree : public ChannelObjectTest {
protected:
    // Uses EXPECT because an ASSERT macro returns without a value and so needs a void function,
    // while this one hands back the new group.
    ChannelGroupI* group(const char* name, ChannelGroupI* parent)
    {
        ChannelGroupI* made = nullptr;
        EXPECT_EQ(ChannelGroupI::create(&system, name, true, true, &made), AUD_OK);
        EXPECT_EQ(parent->addGroup(made), AUD_OK);
        return made;
    }
    ChannelGroupI* master() const { return system.getMasterGroup(); }
    // Walks the system's circular list, whose head is a sentinel and not a group, so the loop ends
    // on coming back to it. A group held in its parent's own list is not found here, even though
    // its getParent() matches.
    std::vector<ChannelGroupI*> children(ChannelGroupI* parent)
    {
        std::vector<ChannelGroupI*> found;
        for (LinkedListNode* n = system.channelGroups().next; n != &system.channelGroups(); n = n->next)
            if (ChannelGroupI::fromNode(n)->getParent() == parent)
                found.push_back(ChannelGroupI::fromNode(n));
        return found;
    }

    ObjectSound sound;
};

TEST_F(ChannelGroupTree, VolumeAndPitchMultiplyDownTheTree)
{
    ChannelGroupI* music = group("music", master());
    ChannelGroupI* loops = group("loops", music);
    play(0, sound);
    ASSERT_EQ(channel(0)->setChannelGroup(loops), AUD_OK);
    ASSERT_EQ(static_cast<ChannelGroup*>(music)->setVolume(0.5f), AUD_OK);
    ASSERT_EQ(loops->setVolume(1.5f), AUD_OK);
    EXPECT_EQ(loops->getVolume(), 1.0f) << "clamped";
    ASSERT_EQ(loops->setVolume(0.5f), AUD_OK);
    EXPECT_FLOAT_EQ(loops->getEffectiveVolume(), 0.25f);
    float audibility = 0.0f;
    // The channel still has the sound's default volume of 1.0, so its audibility is 1.0 * 0.5 *
    // 0.5 = 0.25, the same as the group's effective volume.
    ASSERT_EQ(channel(0)->getAudibility(&audibility, true), AUD_OK);
    EXPECT_FLOAT_EQ(audibility, 0.25f);

    ASSERT_EQ(loops->setPitch(-1.0f), AUD_OK);
    EXPECT_EQ(loops->getPitch(), 0.0f);
    // Pitch is cut off at 0 from below but not from above: 3.0 is kept and gives 3.0 * 0.5 = 1.5,
    // where a volume would have been cut to 1.0.
    ASSERT_EQ(loops->setPitch(3.0f), AUD_OK);
    ASSERT_EQ(static_cast<ChannelGroup*>(music)->setPitch(0.5f), AUD_OK);
    EXPECT_FLOAT_EQ(loops->getEffectivePitch(), 1.5f) << "no upper limit, multiplied down";
}

TEST_F(ChannelGroupTree, PauseAndMuteReachChannelsOfDescendants)
{
    ChannelGroupI* parent = group("effects", master());
    ChannelGroupI* child = group("steps", parent);
    play(0, sound);
    play(1, sound);
    channel(0)->setChannelGroup(child);
    channel(1)->setChannelGroup(child);
    // Channel 1 gets a pause flag of its own, so lifting the parent's pause later must wake
    // channel 0 and leave channel 1 paused.
    channel(1)->setPaused(true);

    ASSERT_EQ(static_cast<ChannelGroup*>(parent)->setPaused(true), AUD_OK);
    bool paused = true;
    channel(0)->getPaused(&paused);
    EXPECT_FALSE(paused) << "the channel's own flag is unchanged";
    EXPECT_TRUE(voiceOf(0)->hasFlag(ChannelReal::FLAG_PAUSED)) << "but it is silent";
    ASSERT_EQ(parent->setPaused(false, true), AUD_OK);
    EXPECT_FALSE(voiceOf(0)->hasFlag(ChannelReal::FLAG_PAUSED));
    EXPECT_TRUE(voiceOf(1)->hasFlag(ChannelReal::FLAG_PAUSED)) << "paused by itself";

    // A volume other than the default 1.0 shows that unmuting sends the stored volume again and
    // not just full level.
    channel(0)->setVolume(0.8f, false);
    ASSERT_EQ(parent->setMute(true, true), AUD_OK);
    // FLAG_REALLY_MUTED is the outcome with the groups counted in; FLAG_MUTED is the channel's own
    // setting, which a group must leave alone.
    EXPECT_TRUE(channel(0)->mFlags & ChannelI::FLAG_REALLY_MUTED);
    EXPECT_FALSE(channel(0)->mFlags & ChannelI::FLAG_MUTED);
    EXPECT_EQ(voiceOf(0)->mVolumeSent, 0.0f);
    ASSERT_EQ(parent->setMute(false, true), AUD_OK);
    EXPECT_FLOAT_EQ(voiceOf(0)->mVolumeSent, 0.8f);

    ASSERT_EQ(static_cast<ChannelGroup*>(parent)->stop(), AUD_OK);
    EXPECT_EQ(channel(0)->getRealChannel(0), nullptr) << "stopped through the tree";
    EXPECT_EQ(channel(1)->getRealChannel(0), nullptr);
    EXPECT_EQ(child->getNumChannels(), 0) << "stopping moves channels back to the master group";
}

TEST_F(ChannelGroupTree, ReleaseHandsChildrenAndChannelsToTheMaster)
{
    ChannelGroupI* parent = group("parent", master());
    ChannelGroupI* child = group("child", parent);
    // With both at 0.5 the child's effective volume is 0.25 until the parent is released, and 0.5
    // once it hangs under the master.
    parent->setVolume(0.5f);
    child->setVolume(0.5f);
    play(0, sound);
    channel(0)->setChannelGroup(parent);
    EXPECT_EQ(parent->getNumChannels(), 1);

    // The master group refuses this call, since released children and channels need it as their
    // new home.
    EXPECT_EQ(static_cast<ChannelGroup*>(master())->release(), AUD_ERR_INVALID_HANDLE);
    ChannelGroupI* found = nullptr;
    EXPECT_EQ(ChannelGroupI::validate(nullptr, &found), AUD_ERR_INVALID_HANDLE);
    EXPECT_EQ(ChannelGroupI::validate(parent, nullptr), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(static_cast<ChannelGroup*>(parent)->release(), AUD_OK);
    EXPECT_EQ(child->getParent(), master());
    EXPECT_FLOAT_EQ(child->getEffectiveVolume(), 0.5f) << "recomputed from the master group";
    EXPECT_EQ(channel(0)->getChannelGroup(), master());
    float audibility = 0.0f;
    // The channel leaves a group at 0.5 for the master at 1.0, so its audibility must rise to 1.0.
    channel(0)->getAudibility(&audibility, true);
    EXPECT_FLOAT_EQ(audibility, 1.0f);
}

TEST_F(ChannelGroupTree, AddingUnderANewParentLeavesTheOldOne)
{
    ChannelGroupI* a = group("a", master());
    ChannelGroupI* b = group("b", master());
    ChannelGroupI* c = group("c", a);
    EXPECT_TRUE(children(a).empty()) << "children leave the system's list for their parent's";
    ASSERT_EQ(static_cast<ChannelGroup*>(b)->addGroup(c), AUD_OK);
    EXPECT_EQ(c->getParent(), b);
    EXPECT_EQ(b->addGroup(nullptr), AUD_ERR_INVALID_PARAM);
    // Silencing a would pull c down to 0 if any link between them were left.
    a->setVolume(0.0f);
    EXPECT_FLOAT_EQ(c->getEffectiveVolume(), 1.0f) << "no longer under a";
}

TEST_F(ChannelGroupTree, HeadsAreNamedAndFeedTheirParentsHead)
{
    ChannelGroupI* named = group("a rather long group name", master());
    ASSERT_NE(named->getHeadUnit(), nullptr);
    // The buffer holds 31 characters and a terminator: the 13 of "ChannelGroup:" leave room for
    // the first 18 of the group's name. getName() still returns the whole name.
    char name[32] = {};
    named->getHeadUnit()->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "ChannelGroup:a rather long grou");
    EXPECT_STREQ(named->getName(), "a rather long group name");
    ChannelGroupI* plain = nullptr;
    ASSERT_EQ(ChannelGroupI::create(&system, nullptr, true, false, &plain), AUD_OK);
    plain->getHeadUnit()->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "ChannelGroup");
    // The connections must be flushed before the inputs are counted. The plain group was never
    // passed to addGroup, and it adds no input to the master's head.
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    int inputs = 0;
    ASSERT_EQ(master()->getHeadUnit()->getNumInputs(&inputs, true), AUD_OK);
    EXPECT_EQ(inputs, 1) << "the named group's head feeds the master's";

    ChannelGroupI* headless = nullptr;
    ASSERT_EQ(ChannelGroupI::create(&system, "bare", false, true, &headless), AUD_OK);
    ASSERT_EQ(named->addGroup(headless), AUD_OK);
    EXPECT_EQ(headless->getTargetUnit(), named->getHeadUnit()) << "a head-less group feeds its parent's unit";
}

}  // namespace
