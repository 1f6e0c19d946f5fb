/*
 * Runs a mixer thread that pulls blocks until told to stop, while the test's thread changes one
 * connection's gains and repeatedly attaches and detaches a unit on a bus. After the mixer is
 * joined, the test's thread sets final gains, mixes by itself and checks the settled result.
 */
#include "dsp_test_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace AUD;

class Threads : public DSPSystemTest { };

// The owner's thread changes levels and queues edits while the mixer pulls;
// once the owner stops, the gains land exactly on the last target.
TEST_F(Threads, OwnerEditsWhileTheMixerPulls)
{
    Signal sig;
    sig.start[0] = 0.5f;
    sig.start[1] = -0.5f;
    DSPFilter* gen = makeGenerator("gen", 2, &sig);
    DSPConnectionI* c = link(soundCard(), gen, true);
    DSPFilter* bus = makeUnit("bus");
    link(soundCard(), bus, true);
    DSPFilter* extra = makeUnit("extra");

    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::thread mixer([&] {
        std::vector<float> out(2 * 256);
        while (!stop.load()) {
            unsigned int length = 256;
            ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
            blocks.fetch_add(1);
        }
    });
    // Extra passes made to reach 20 blocks change only the gains. The last attach is at i = 1950
    // and the last detach at i = 1975, so extra ends up detached.
    for (int i = 0; i < 2000 || blocks.load() < 20; ++i) {
        c->setVolume(i % 2 ? 0.25f : 0.75f);
        const float levels[4] = {1.0f, 0.0f, 0.0f, i % 3 ? 1.0f : 0.5f};
        c->setLevels(levels, 2);
        if (i < 2000 && i % 50 == 0) {
            ASSERT_EQ(bus->addInput(extra, nullptr), AUD_OK);
        }
        if (i < 2000 && i % 50 == 25) {
            ASSERT_EQ(bus->disconnectFrom(extra), AUD_OK);
        }
    }
    stop.store(true);
    mixer.join();

    const float unity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    c->setLevels(unity, 2);
    c->setVolume(0.5f);
    std::vector<float> out(2 * 256);
    unsigned int length = 256;
    ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
    // Both calls write to out, so the checks see the second block, after the gains had one block
    // to settle: 0.5 * 0.5 = 0.25 on the left.
    ASSERT_EQ(system.mixBlock(out.data(), &length), AUD_OK);
    EXPECT_EQ(c->current(0, 0), 0.5f);
    EXPECT_EQ(c->current(1, 1), 0.5f);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], -0.25f);
    int outputs = -1;
    extra->getNumOutputs(&outputs, true);
    EXPECT_EQ(outputs, 0) << "the last queued edit was a disconnect";
    EXPECT_FALSE(extra->hasFlag(DSP_FLAG_DISCONNECT_PENDING));
}

}  // namespace
