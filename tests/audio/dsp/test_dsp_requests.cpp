/*
 * Checks when queued graph edits take effect. addInput, disconnectAll and release put requests in
 * the system's queue, and outputsOf reads a unit's connections without flushing, so a test can
 * look before and after. A flush, a request that meets a full queue of 512, or an output's mix
 * carries the requests out in order. GraphHolder keeps the graph lock on another thread to show
 * which calls wait for it. Other tests create units by type through a plugin factory and check the
 * errors returned.
 */
#include "dsp_test_fixture.h"

#include "audio/core/aud_output.h"
#include "audio/dsp/aud_pluginfactory.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace AUD;

class Requests : public DSPSystemTest {
protected:
    PluginFactory* factory = nullptr;

    void SetUp() override
    {
        DSPSystemTest::SetUp();
        factory = PluginFactory::create();
        factory->setSystem(&system);
        system.setPluginFactory(factory);
    }
    // The base teardown runs while the factory is still attached. The system then lets go of the
    // pointer before the factory is released, so it is not left holding a dead one.
    void TearDown() override
    {
        DSPSystemTest::TearDown();
        system.setPluginFactory(nullptr);
        factory->release();
    }

    // Passing false leaves pending requests alone. The -1 remains if the call writes no count, so
    // a failure cannot pass for zero connections.
    int outputsOf(DSPI* unit)
    {
        int count = -1;
        unit->getNumOutputs(&count, false);
        return count;
    }
};

// Another thread holds the graph lock from construction until release().
class GraphHolder {
public:
    // Returns only once the other thread has the lock, so whatever a test starts next finds it
    // taken.
    explicit GraphHolder(DSPSystem& system)
        : mThread([this, &system] {
              system.lockDSPGraph();
              mHeld.set_value();
              mRelease.get_future().wait();
              system.unlockDSPGraph();
          })
    {
        mHeld.get_future().wait();
    }
    ~GraphHolder() { release(); }
    // A second call, such as the destructor's after an explicit one, finds the thread joined and
    // returns; setting the promise twice would throw.
    void release()
    {
        if (!mThread.joinable())
            return;
        mRelease.set_value();
        mThread.join();
    }

private:
    std::promise<void> mHeld;
    std::promise<void> mRelease;
    // Declared last because members are built in this order, and the thread uses both promises as
    // soon as it starts.
    std::thread mThread;
};

TEST_F(Requests, EmptyFlushNeverWaitsForTheGraph)
{
    GraphHolder holder(system);
    auto flushed = std::async(std::launch::async, [&] { return system.flushDSPConnectionRequests(true); });
    const bool done = flushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Must come before the assertion. Leaving the test with a stuck flush would first destroy the
    // future from std::async, which waits for its thread, while the holder still kept the lock.
    holder.release();
    ASSERT_TRUE(done) << "a flush with nothing queued took the graph lock";
    EXPECT_EQ(flushed.get(), AUD_OK);
}

TEST_F(Requests, TheRequestAfterAFullQueueFlushesItFirst)
{
    DSPFilter* bus = makeUnit("bus");
    DSPFilter* leaf = makeUnit("leaf");
    DSPFilter* other = makeUnit("other");
    ASSERT_EQ(bus->addInput(leaf, nullptr), AUD_OK);
    // One add and 511 disconnects make 512 requests. The other unit has no connections, so its
    // requests only fill the queue.
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ(other->disconnectAll(true, false), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 512);
    EXPECT_EQ(outputsOf(leaf), 0) << "nothing carried out yet";

    ASSERT_EQ(leaf->disconnectAll(false, true), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 1) << "the 512 went first, the new one waits";
    EXPECT_EQ(outputsOf(leaf), 1) << "the add was applied by that flush";
    system.flushDSPConnectionRequests(true);
    EXPECT_EQ(outputsOf(leaf), 0);
}

// An action that queues an edit while every record is pending: the edit is
// kept and applied in the same flush, not dropped.
struct Chained {
    DSPI* victim = nullptr;
    // Starts as an error, so a callback that never ran cannot look like success.
    AUD_RESULT queued = AUD_ERR_INTERNAL;
};

// Runs inside a flush as the unit's update callback. It reports through queued, because its own
// return value is the same whatever disconnectAll gave.
AUD_RESULT queueFromUpdate(AUD_DSP_STATE* state)
{
    Chained* c = static_cast<Chained*>(state->plugindata);
    c->queued = c->victim->disconnectAll(false, true);
    return AUD_OK;
}

TEST_F(Requests, AnActionQueueingIntoAFullQueueLosesNothing)
{
    DSPFilter* bus = makeUnit("bus");
    DSPFilter* leaf = makeUnit("leaf");
    link(bus, leaf);
    Chained chained;
    chained.victim = leaf;
    AUD_DSP_DESCRIPTION_EX d {};
    std::strcpy(d.name, "updater");
    d.update = queueFromUpdate;
    DSPI* updater = nullptr;
    ASSERT_EQ(system.createDSP(&d, &updater), AUD_OK);
    updater->getState()->plugindata = &chained;

    // Queued first, so the action runs while the 511 requests behind it are still waiting.
    ASSERT_EQ(system.queueRequest(DSP_REQUEST_UPDATE, updater, nullptr, nullptr, 0), AUD_OK);
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ(bus->disconnectAll(true, false), AUD_OK) << i;
    // Kept apart from the bus's own requests: its inputs go at once anyway.
    ASSERT_EQ(system.getPendingRequestCount(), 512);
    system.flushDSPConnectionRequests(true);
    EXPECT_EQ(chained.queued, AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 0) << "the nested request ran in the same flush";
    EXPECT_EQ(outputsOf(leaf), 0);
}

// The add makes the connection, then the release removes it with the unit. The other way round,
// the add would use a released unit. The pointer is dead after the flush.
TEST_F(Requests, ReleaseQueuedAfterAnAddRunsAfterIt)
{
    DSPFilter* unit = makeUnit("short-lived");
    ASSERT_EQ(soundCard()->addInput(unit, nullptr), AUD_OK);
    ASSERT_EQ(unit->release(true), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 2);
    system.flushDSPConnectionRequests(true);
    int inputs = -1;
    soundCard()->getNumInputs(&inputs, false);
    EXPECT_EQ(inputs, 0) << "added, then released with its connection";
}

TEST_F(Requests, UnitsByType)
{
    DSPI* unit = reinterpret_cast<DSPI*>(1);
    ASSERT_EQ(system.createDSPByType(1, &unit), AUD_OK);
    char name[32] = {};
    unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "AUD Mixer unit");
    int type = 0;
    unit->getType(&type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(unit->getDescription().mDSPSoundCard, soundCard());

    // Not null and never followed, so the null found after the failure must have been written by
    // createDSPByType.
    unit = reinterpret_cast<DSPI*>(1);
    EXPECT_EQ(system.createDSPByType(42, &unit), AUD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(unit, nullptr) << "cleared first";

    AUD_DSP_DESCRIPTION_EX echo {};
    std::strcpy(echo.name, "AUD Echo");
    echo.mType = 42;
    ASSERT_EQ(factory->registerDSP(&echo, nullptr), AUD_OK);
    ASSERT_EQ(system.createDSPByType(42, &unit), AUD_OK);
    unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "AUD Echo");

    EXPECT_EQ(system.createDSPByType(1, nullptr), AUD_ERR_INVALID_PARAM);
    // Without a factory these calls fail as uninitialized. It is attached again before the last
    // check, which is about the missing description alone.
    system.setPluginFactory(nullptr);
    EXPECT_EQ(system.createDSPByType(1, &unit), AUD_ERR_UNINITIALIZED);
    AUD_DSP_DESCRIPTION pub {};
    EXPECT_EQ(system.createFilterUnit(&pub, &unit), AUD_ERR_UNINITIALIZED);
    system.setPluginFactory(factory);
    EXPECT_EQ(system.createFilterUnit(nullptr, &unit), AUD_ERR_INVALID_PARAM);
}

TEST_F(Requests, HeadAndCodecPools)
{
    DSPI* head = nullptr;
    ASSERT_EQ(system.getDSPHead(&head), AUD_OK);
    EXPECT_EQ(head, soundCard());
    EXPECT_EQ(system.getDSPHead(nullptr), AUD_ERR_INVALID_PARAM);
    DSPI* unit = nullptr;
    EXPECT_EQ(system.allocateCodecUnit(AUD_SOUND_FORMAT_PCM16, &unit), AUD_ERR_FORMAT);
    DSPSystem bare;
    EXPECT_EQ(bare.getDSPHead(&head), AUD_ERR_INTERNAL) << "no graph, no head";
}

class NoSoftwareMixer : public DSPSystemTest {
protected:
    DSPSettings settings() const override
    {
        DSPSettings s = DSPSystemTest::settings();
        s.initFlags = AUD_INIT_SOFTWARE_DISABLE;
        return s;
    }
};

TEST_F(NoSoftwareMixer, RefusesUnits)
{
    AUD_DSP_DESCRIPTION_EX d {};
    std::strcpy(d.name, "x");
    DSPI* unit = nullptr;
    EXPECT_EQ(system.createDSP(&d, &unit), AUD_ERR_NEEDSSOFTWARE);
    // The missing description is reported even with the software mixer off, so that check comes
    // first.
    EXPECT_EQ(system.createDSP(nullptr, &unit), AUD_ERR_INVALID_PARAM);
}

// An output's mix carries out what was queued before it pulls the block.
TEST_F(Requests, AnOutputsMixAppliesQueuedEditsFirst)
{
    Signal sig = stereoRamp(0.25f, -0.5f, 0.0f);
    DSPFilter* gen = makeGenerator("gen", 2, &sig);
    DSPConnectionI* c = nullptr;
    ASSERT_EQ(soundCard()->addInput(gen, &c), AUD_OK);
    // Fixing the levels by hand keeps the mix from choosing defaults and ramping them in, so the
    // first sample is already the full 0.25.
    c->setUnity();
    c->markLevelsSet();

    Output output;
    output.setSystem(&system);
    // A leftover 9.0 would show a sample that was not written. The 300 frames take one block of
    // 256 and 44 frames of a second.
    std::vector<float> out(2 * 300, 9.0f);
    ASSERT_EQ(output.mix(out.data(), 300), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 0);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[2 * 299 + 1], -0.5f) << "two passes of 256-sample blocks fill 300 samples";
    EXPECT_EQ(system.getMixedSamples(), 300u);
    EXPECT_FALSE(system.isInMix());
}

// A song decoding on another thread renders its own graph under the graph
// lock: the mix's edits of the queue must wait for it, not slip in under it.
TEST_F(Requests, AnOutputsMixAppliesQueuedEditsOnlyUnderTheGraphLock)
{
    DSPFilter* bus = makeUnit("bus");
    DSPFilter* leaf = makeUnit("leaf");
    ASSERT_EQ(bus->addInput(leaf, nullptr), AUD_OK);
    ASSERT_EQ(outputsOf(leaf), 0) << "queued";

    GraphHolder holder(system);
    Output output;
    output.setSystem(&system);
    std::vector<float> out(2 * 256);
    auto mixed = std::async(std::launch::async, [&] { return output.mix(out.data(), 256); });
    // The mix must still be blocked after 300 ms. The count is read while the lock is held but
    // judged after its release, so a failed check cannot leave the mix waiting.
    const bool early = mixed.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    const int outputsWhileHeld = outputsOf(leaf);
    holder.release();
    EXPECT_FALSE(early);
    EXPECT_EQ(outputsWhileHeld, 0) << "the edit was applied while another thread rendered";
    EXPECT_EQ(mixed.get(), AUD_OK);
    EXPECT_EQ(outputsOf(leaf), 1);
}

// The owner queues and flushes edits while an output mixes on another
// thread; run under the thread sanitizer as well.
TEST_F(Requests, EditsWhileAnOutputMixes)
{
    Signal sig = stereoRamp(0.5f, 0.5f, 0.0f);
    DSPFilter* gen = makeGenerator("gen", 2, &sig);
    DSPFilter* bus = makeUnit("bus");
    link(soundCard(), bus, true);
    Output output;
    output.setSystem(&system);

    std::atomic<bool> stop {false};
    std::atomic<int> mixes {0};
    std::thread mixer([&] {
        std::vector<float> out(2 * 256);
        while (!stop.load()) {
            ASSERT_EQ(output.mix(out.data(), 256), AUD_OK);
            mixes++;
        }
    });
    // Goes on past 600 edits until ten mixes are done, so the two threads really overlap. Even
    // passes add the connection and odd ones remove it, which leaves at most one at the end.
    for (int i = 0; i < 600 || mixes.load() < 10; ++i) {
        if (i % 2 == 0)
            ASSERT_EQ(bus->addInput(gen, nullptr), AUD_OK);
        else
            ASSERT_EQ(gen->disconnectAll(false, true), AUD_OK);
        // Seven is odd, so flushes fall after an add and after a disconnect in turn: passes 0, 7,
        // 14.
        if (i % 7 == 0)
            system.flushDSPConnectionRequests(true, gen);
    }
    stop.store(true);
    // The mixer also carries out requests, so it has to be gone before the pending count is
    // checked.
    mixer.join();
    system.flushDSPConnectionRequests(true);
    EXPECT_EQ(system.getPendingRequestCount(), 0);
    EXPECT_LE(outputsOf(gen), 1);
}

}  // namespace
