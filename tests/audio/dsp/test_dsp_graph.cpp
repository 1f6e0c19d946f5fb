/*
 * Builds small graphs of units below the sound card and checks how linking, inserting,
 * disconnecting and releasing change links, tree levels, buffers and flags. An edit has an
 * immediate form, whose name ends in Internal, and a queued form that takes effect when the
 * requests are flushed. Refused edits, such as loops or links past level 127, must leave the graph
 * and the connection pool as they were. Several tests depend on when the queue is flushed, so the
 * order of their checks matters.
 */
#include "dsp_test_fixture.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace AUD;

// Helpers for reading and building graphs. inputs(), outputs() and inputAt() pass true to the
// getters, which makes the read protected: requests still queued for the unit are carried out
// before the answer comes back. A test that wants the state before a flush has to read the
// members, such as mNumInputs, or the pending count.
class Graph : public DSPSystemTest {
protected:
    int inputs(DSPI* unit)
    {
        // Starts at -1 so that a getter that writes nothing is not mistaken for a unit without
        // inputs.
        int n = -1;
        EXPECT_EQ(unit->getNumInputs(&n, true), AUD_OK);
        return n;
    }
    int outputs(DSPI* unit)
    {
        int n = -1;
        EXPECT_EQ(unit->getNumOutputs(&n, true), AUD_OK);
        return n;
    }
    DSPI* inputAt(DSPI* unit, int index)
    {
        DSPI* found = nullptr;
        EXPECT_EQ(unit->getInput(index, &found, nullptr, true), AUD_OK);
        return found;
    }
    // A chain of n units hanging below the top one; returns the deepest.
    DSPI* chain(DSPI* top, int n)
    {
        // Each new unit becomes an input of the one before, so signal flows upwards and the level
        // grows by one per link. With the sound card as top, n units take levels 1 to n. For n = 0
        // the top itself is returned.
        DSPI* below = top;
        for (int i = 0; i < n; ++i) {
            DSPI* unit = makeUnit(("chain" + std::to_string(i)).c_str());
            EXPECT_EQ(below->addInputInternal(unit, false, nullptr, nullptr, true), AUD_OK) << "link " << i;
            below = unit;
        }
        return below;
    }
    // Links, levels, buffers and edit flags of the units, and how much of the pool is taken.
    std::string describe(const std::vector<DSPI*>& units)
    {
        // The text is compared before and after an edit. Addresses of buffers and connections are
        // part of it, so replacing a connection by another one between the same units counts as a
        // change. Fields are read directly, which keeps the getters' flush out of the picture.
        std::ostringstream out;
        // The used count reveals a connection that a refused edit took from the pool and did not
        // give back, even when all links look right.
        out << "pool " << system.getConnectionPool().getUsedCount() << "\n";
        for (const DSPI* u : units) {
            out << u->getDescription().name << ": level " << u->getTreeLevel() << ", buffer " << u->getOutputBuffer()
                << ", active " << u->hasFlag(DSP_FLAG_ACTIVE) << ", inserted " << u->hasFlag(DSP_FLAG_INSERTED) << ", "
                << u->mNumInputs << " in";
            // The lists are circular with the head inside the unit: a walk ends when it is back at
            // the head, and an empty list's head points to itself. The owner of each node is the
            // connection.
            for (const LinkedListNode* n = u->mInputHead.next; n != &u->mInputHead; n = n->next)
                out << ' ' << static_cast<const DSPConnectionI*>(n->owner)->getInputUnit()->getDescription().name << '@'
                    << n->owner;
            out << ", " << u->mNumOutputs << " out";
            for (const LinkedListNode* n = u->mOutputHead.next; n != &u->mOutputHead; n = n->next)
                out << ' ' << n->owner;
            out << "\n";
        }
        return out.str();
    }
};

TEST_F(Graph, LinksSetLevelsCountsAndBuffers)
{
    DSPI* a = makeUnit("a");
    DSPI* b = makeUnit("b");
    // link(a, b) makes a read from b: b is the input and a the output unit of the connection.
    DSPConnectionI* ab = link(a, b);
    EXPECT_EQ(a->getTreeLevel(), -1);
    EXPECT_EQ(a->getOutputBuffer(), system.getScratchBuffer()) << "detached units mix in the scratch buffer";
    // Until now neither unit hangs below the sound card, so the level is -1. Linking a places the
    // whole subtree at once, which is why b gets level 2 without being touched.
    link(soundCard(), a);
    EXPECT_EQ(soundCard()->getTreeLevel(), 0);
    EXPECT_EQ(a->getTreeLevel(), 1);
    EXPECT_EQ(b->getTreeLevel(), 2);
    float* level2 = nullptr;
    ASSERT_EQ(system.getLevelBuffer(2, &level2), AUD_OK);
    EXPECT_EQ(b->getOutputBuffer(), level2);

    EXPECT_EQ(inputs(a), 1);
    EXPECT_EQ(outputs(b), 1);
    EXPECT_EQ(inputAt(a, 0), b);
    DSPI* reader = nullptr;
    DSPConnectionI* found = nullptr;
    ASSERT_EQ(b->getOutput(0, &reader, &found, true), AUD_OK);
    EXPECT_EQ(reader, a);
    EXPECT_EQ(found, ab);
    EXPECT_EQ(ab->getInputUnit(), b);
    EXPECT_EQ(ab->getOutputUnit(), a);
    // Index 1 is the first one past the end, as a has a single input.
    EXPECT_EQ(a->getInput(1, &reader, nullptr, true), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(a->getNumInputs(nullptr, true), AUD_ERR_INVALID_PARAM);

    ASSERT_EQ(a->disconnectFromInternal(b, nullptr, true), AUD_OK);
    EXPECT_EQ(inputs(a), 0);
    EXPECT_EQ(outputs(b), 0);
    EXPECT_EQ(ab->getInputUnit(), nullptr);
    EXPECT_EQ(ab->getOutputUnit(), nullptr);
    // Without a connection the pair is searched for and its absence is an error. With the old
    // handle ab, which no longer joins anything, the same call succeeds.
    EXPECT_EQ(a->disconnectFromInternal(b, nullptr, true), AUD_ERR_DSP_NOTFOUND);
    EXPECT_EQ(a->disconnectFromInternal(b, ab, true), AUD_OK) << "an unlinked connection is no error";
}

TEST_F(Graph, CyclesAreRefusedAndLeaveTheGraphAlone)
{
    DSPI* a = makeUnit("a");
    DSPI* b = makeUnit("b");
    DSPI* c = makeUnit("c");
    link(a, b);
    link(b, c);
    EXPECT_EQ(a->addInputInternal(a, true, nullptr, nullptr, true), AUD_ERR_DSP_CONNECTION);
    // a reads b and b reads c, so c reading a would close the loop.
    EXPECT_EQ(c->addInputInternal(a, true, nullptr, nullptr, true), AUD_ERR_DSP_CONNECTION);
    EXPECT_EQ(inputs(c), 0);
    EXPECT_EQ(outputs(a), 0);
    // Nothing links the sound card to a in this test, so this refusal covers the root itself and
    // not a loop.
    EXPECT_EQ(a->addInputInternal(soundCard(), true, nullptr, nullptr, true), AUD_ERR_DSP_CONNECTION);

    // The queued form accepts at once and refuses when carried out.
    DSPConnectionI* pending = nullptr;
    ASSERT_EQ(c->addInput(a, &pending), AUD_OK);
    ASSERT_NE(pending, nullptr);
    // Read before inputs(c), since that call empties the queue.
    EXPECT_EQ(system.getPendingRequestCount(), 1);
    EXPECT_EQ(inputs(c), 0) << "the protected read flushed the refused link";
    EXPECT_EQ(system.getPendingRequestCount(), 0);
    // The handle given out by addInput stays readable but has no ends after the refusal. Callers
    // can't take AUD_OK from the queued form as proof that the link exists.
    EXPECT_EQ(pending->getInputUnit(), nullptr);
    EXPECT_EQ(outputs(a), 0);

    // A diamond is no cycle.
    EXPECT_EQ(a->addInputInternal(c, true, nullptr, nullptr, true), AUD_OK);
}

TEST_F(Graph, LinksDeeperThanTheLevelLimitAreRefused)
{
    // Levels 1..127 below the sound card are fine.
    DSPI* deepest = chain(soundCard(), 127);
    EXPECT_EQ(deepest->getTreeLevel(), 127);
    ASSERT_NE(deepest->getOutputBuffer(), nullptr);

    DSPI* tooDeep = makeUnit("too deep");
    EXPECT_EQ(deepest->addInputInternal(tooDeep, true, nullptr, nullptr, true), AUD_ERR_DSP_CONNECTION);
    EXPECT_EQ(inputs(deepest), 0);
    EXPECT_EQ(outputs(tooDeep), 0);
    EXPECT_EQ(tooDeep->getTreeLevel(), -1);

    // A detached subtree whose bottom would land at level 128 is refused whole.
    DSPI* head = makeUnit("subtree");
    // The subtree is three units deep. Below level 125 its head would be at 126 and its bottom at
    // 128, one too far, even though the head alone would fit.
    chain(head, 2);
    // Two steps down from the sound card reach level 2, and the loop adds 123 more to arrive at
    // 125.
    DSPI* level125 = inputAt(inputAt(soundCard(), 0), 0);
    for (int i = 2; i < 125; ++i)
        level125 = inputAt(level125, 0);
    ASSERT_EQ(level125->getTreeLevel(), 125);
    EXPECT_EQ(level125->addInputInternal(head, true, nullptr, nullptr, true), AUD_ERR_DSP_CONNECTION);
    EXPECT_EQ(outputs(head), 0);
    // The original input of that unit is still first and still at level 126.
    EXPECT_EQ(inputAt(level125, 0)->getTreeLevel(), 126);

    // The queued form is refused when carried out, and the graph still mixes.
    ASSERT_EQ(deepest->addInput(tooDeep, nullptr), AUD_OK);
    std::vector<float> block(2 * 256);
    unsigned int length = 256;
    EXPECT_EQ(system.mixBlock(block.data(), &length), AUD_OK);
    EXPECT_EQ(outputs(tooDeep), 0);
}

TEST_F(Graph, InsertsThatWouldReachTheLevelLimitLeaveTheGraphAlone)
{
    DSPI* deepest = chain(soundCard(), 127);
    DSPI* above = nullptr;
    ASSERT_EQ(deepest->getOutput(0, &above, nullptr, true), AUD_OK);
    ASSERT_EQ(above->getTreeLevel(), 126);

    // Between level 126 and its input the old input would land at 128.
    DSPI* effect = makeUnit("effect", 0, nullptr, nullptr, false);
    // The effect itself would fit at level 127; the check has to look at where the old input goes,
    // and do so before it is unlinked.
    EXPECT_EQ(above->insertInputInternal(effect, 0, false, nullptr, true), AUD_ERR_DSP_CONNECTION);
    EXPECT_EQ(inputAt(above, 0), deepest) << "the old input was cut loose";
    EXPECT_EQ(outputs(effect), 0);
    EXPECT_EQ(deepest->getTreeLevel(), 127);

    // The queued form is refused the same way when carried out.
    ASSERT_EQ(above->insertInput(effect, 0, false, nullptr), AUD_OK);
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    EXPECT_EQ(inputAt(above, 0), deepest);
    EXPECT_EQ(outputs(effect), 0);

    // Placing a unit after the deepest one pushes that one down as well.
    EXPECT_EQ(deepest->insertAfterInternal(effect, 0, true), AUD_ERR_DSP_CONNECTION);
    EXPECT_EQ(inputAt(above, 0), deepest);
    EXPECT_EQ(inputs(effect), 0);

    // Without the deepest unit there is room to push the one above it down.
    ASSERT_EQ(above->disconnectFromInternal(deepest, nullptr, true), AUD_OK);
    DSPI* higher = nullptr;
    ASSERT_EQ(above->getOutput(0, &higher, nullptr, true), AUD_OK);
    // Now the effect takes level 126 and the unit that was there moves to 127, the last level
    // allowed.
    ASSERT_EQ(higher->insertInputInternal(effect, 0, false, nullptr, true), AUD_OK);
    EXPECT_EQ(inputAt(higher, 0), effect);
    EXPECT_EQ(inputAt(effect, 0), above);
    EXPECT_EQ(above->getTreeLevel(), 127);
}

TEST_F(Graph, RefusedEditsGiveBackTheirConnectionAndLeaveTheGraphAlone)
{
    DSPI* deepest = chain(soundCard(), 127);
    DSPI* above = nullptr;
    ASSERT_EQ(deepest->getOutput(0, &above, nullptr, true), AUD_OK);
    // tap <- ins (inserted) <- effect (inactive) <- feed, below the sound card.
    DSPI* tap = makeUnit("tap");
    // Created inactive, like the effect. An insert that is refused halfway could leave such a unit
    // switched on, which the flags in describe() would show.
    DSPI* ins = makeUnit("ins", 0, nullptr, nullptr, false);
    DSPI* effect = makeUnit("effect", 0, nullptr, nullptr, false);
    DSPI* feed = makeUnit("feed");
    DSPI* loose = makeUnit("loose");
    link(soundCard(), tap);
    link(tap, effect);
    link(effect, feed);
    // Puts ins between tap and effect, which gives the cases below a unit that already has the
    // inserted flag.
    ASSERT_EQ(tap->insertInput(ins, 0, false, nullptr), AUD_OK);
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    ASSERT_EQ(inputAt(ins, 0), effect);
    // Covers units from both branches, so damage on the side an edit moves a unit away from is
    // noticed too.
    const std::vector<DSPI*> units = {soundCard(), above, deepest, tap, ins, effect, feed, loose};

    // Queued edits hand out a connection and are refused when carried out.
    const struct {
        const char* name;
        std::function<AUD_RESULT(DSPConnectionI**)> edit;
    } cases[] = {
        {"queued link below level 127", [&](DSPConnectionI** c) { return deepest->addInput(loose, c); }},
        {"queued link closing a loop", [&](DSPConnectionI** c) { return feed->addInput(tap, c); }},
        {"queued insert of a linked unit that pushes the old input to level 128",
            [&](DSPConnectionI** c) { return above->insertInput(effect, 0, false, c); }},
        {"queued chain insert of an inserted unit, same depth",
            [&](DSPConnectionI** c) { return above->insertInput(ins, 0, true, c); }},
        {"insert of a linked unit that pushes the old input to level 128",
            [&](DSPConnectionI**) { return above->insertInputInternal(effect, 0, false, nullptr, true); }},
        {"insert of the sound card",
            [&](DSPConnectionI**) { return tap->insertInputInternal(soundCard(), 0, false, nullptr, true); }},
        {"insert of a unit as its own input",
            [&](DSPConnectionI**) { return tap->insertInputInternal(tap, 0, false, nullptr, true); }},
        {"sound card placed after a unit",
            [&](DSPConnectionI**) { return feed->insertAfterInternal(soundCard(), 0, true); }},
    };
    for (const auto& row : cases) {
        const std::string before = describe(units);
        DSPConnectionI* queued = nullptr;
        const AUD_RESULT result = row.edit(&queued);
        // Only the queued lambdas write through their argument, so a non-null handle tells the two
        // forms apart. The queued form must say AUD_OK first and fail during the flush; the
        // immediate one returns the error itself.
        if (queued) {
            EXPECT_EQ(result, AUD_OK) << row.name;
            ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
            EXPECT_EQ(queued->getOutputUnit(), nullptr) << row.name;
        } else
            EXPECT_EQ(result, AUD_ERR_DSP_CONNECTION) << row.name;
        // The queued form took a connection from the pool when it was called, so equal text also
        // proves that the flush returned it.
        EXPECT_EQ(describe(units), before) << row.name;
    }

    // The refused link's connection serves the next link; cutting through the
    // stale handle leaves that link alone.
    DSPConnectionI* refused = nullptr;
    // This link would put loose at level 128, so the flush refuses it and the handle goes back to
    // the pool.
    ASSERT_EQ(deepest->addInput(loose, &refused), AUD_OK);
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    ASSERT_EQ(link(feed, loose), refused) << "the pool hands out the connection given back last";
    // The handle now joins feed and loose, not deepest and loose. The call has to compare both
    // ends before cutting, and reports AUD_OK just as for an unlinked connection.
    EXPECT_EQ(deepest->disconnectFromInternal(loose, refused, true), AUD_OK);
    EXPECT_EQ(inputAt(feed, 0), loose);
}

TEST_F(Graph, SecondOutputGetsAPrivateBufferUntilItGoes)
{
    DSPI* a = makeUnit("a");
    DSPI* b = makeUnit("b");
    DSPI* shared = makeUnit("shared");
    link(soundCard(), a);
    link(soundCard(), b);
    link(a, shared);
    float* level2 = nullptr;
    // Units with one reader mix in the buffer of their level, which others at that level use too.
    // A unit with two readers needs its output to last until both have read it, hence the private
    // buffer.
    system.getLevelBuffer(2, &level2);
    EXPECT_EQ(shared->getOutputBuffer(), level2);
    EXPECT_FALSE(shared->hasOwnBuffer());

    link(b, shared);
    EXPECT_TRUE(shared->hasOwnBuffer());
    EXPECT_NE(shared->getOutputBuffer(), level2);

    // Back to a single reader, the unit returns to the very same level buffer.
    ASSERT_EQ(b->disconnectFromInternal(shared, nullptr, true), AUD_OK);
    EXPECT_FALSE(shared->hasOwnBuffer());
    EXPECT_EQ(shared->getOutputBuffer(), level2);
}

TEST_F(Graph, DeepestReaderDecidesTheLevelOfASharedUnit)
{
    DSPI* near = makeUnit("near");
    // The chain ends at level 3, so shared is at 4 through it. The unit near is at level 1 and
    // alone would put shared at 2; the larger value counts.
    DSPI* far = chain(soundCard(), 3);
    DSPI* shared = makeUnit("shared");
    link(soundCard(), near);
    link(far, shared);
    EXPECT_EQ(shared->getTreeLevel(), 4);
    link(near, shared);
    EXPECT_EQ(shared->getTreeLevel(), 4) << "a second, shallower reader does not lift it";
}

TEST_F(Graph, InsertedUnitSitsBetweenAndRemovalReconnects)
{
    DSPI* source = makeUnit("source");
    DSPConnectionI* original = link(soundCard(), source);
    // A volume other than the default, so that the check after removal can tell a carried-over
    // level from a new one.
    original->setVolume(0.5f);
    DSPFilter* effect = makeUnit("effect", 0, nullptr, nullptr, false);

    DSPConnectionI* c = nullptr;
    ASSERT_EQ(soundCard()->insertInput(effect, 0, false, &c), AUD_OK);
    // The inserted flag is set as soon as the request is queued, before any link changes. The
    // effect was created inactive, so the active flag checked after the flush comes from the
    // insert.
    EXPECT_TRUE(effect->hasFlag(DSP_FLAG_INSERTED));
    ASSERT_EQ(system.flushDSPConnectionRequests(true), AUD_OK);
    EXPECT_EQ(inputAt(soundCard(), 0), effect);
    EXPECT_EQ(inputAt(effect, 0), source);
    EXPECT_EQ(c->getInputUnit(), effect);
    EXPECT_TRUE(effect->hasFlag(DSP_FLAG_ACTIVE));
    EXPECT_EQ(source->getTreeLevel(), 2);

    // Removal drops both links of the effect, joins its former neighbours directly and clears both
    // flags.
    ASSERT_EQ(effect->remove(), AUD_OK);
    EXPECT_EQ(inputs(effect), 0);
    EXPECT_EQ(outputs(effect), 0);
    EXPECT_FALSE(effect->hasFlag(DSP_FLAG_INSERTED));
    EXPECT_FALSE(effect->hasFlag(DSP_FLAG_ACTIVE));
    ASSERT_EQ(inputs(soundCard()), 1);
    DSPConnectionI* fresh = nullptr;
    // The unit pointer may be null when only the connection is wanted.
    soundCard()->getInput(0, nullptr, &fresh, true);
    EXPECT_EQ(fresh->getInputUnit(), source);
    EXPECT_EQ(fresh->volume(), 1.0f) << "the old levels are not carried over";
    EXPECT_FALSE(fresh->levelsSet());
}

TEST_F(Graph, ChainInsertPutsTheOldInputBelowTheWholeChain)
{
    DSPI* source = makeUnit("source");
    link(soundCard(), source);
    DSPI* first = makeUnit("first");
    DSPI* second = makeUnit("second");
    // With the third argument true the old input goes below the last unit of the inserted chain
    // instead of below the inserted unit.
    soundCard()->insertInput(first, 0, true, nullptr);
    system.flushDSPConnectionRequests(true);
    // second goes between first and source, so the order from the top is first, second, source.
    first->insertInput(second, 0, true, nullptr);
    system.flushDSPConnectionRequests(true);
    ASSERT_EQ(inputAt(soundCard(), 0), first);
    ASSERT_EQ(inputAt(first, 0), second);
    ASSERT_EQ(inputAt(second, 0), source);

    // Moving the chain head elsewhere keeps the chain and cuts it loose from the source.
    DSPI* other = makeUnit("other");
    link(soundCard(), other);
    // other has no input to push down, so the chain ends at second. The source is not joined to
    // the sound card again and ends up without a reader.
    other->insertInput(first, 0, true, nullptr);
    system.flushDSPConnectionRequests(true);
    EXPECT_EQ(inputAt(other, 0), first);
    EXPECT_EQ(inputAt(first, 0), second);
    EXPECT_EQ(inputs(second), 0);
    EXPECT_EQ(outputs(source), 0);
}

TEST_F(Graph, QueuedDisconnectMarksPendingUntilCarriedOut)
{
    DSPI* a = makeUnit("a");
    DSPI* b = makeUnit("b");
    link(soundCard(), a);
    link(a, b);
    ASSERT_EQ(a->disconnectFrom(b), AUD_OK);
    EXPECT_TRUE(b->hasFlag(DSP_FLAG_DISCONNECT_PENDING));
    // A flush given a unit carries out only requests that involve it. This one involves a and b,
    // so it stays queued here and runs in the flush for b.
    EXPECT_EQ(system.flushDSPConnectionRequests(true, soundCard()), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 1) << "no pending request concerns the sound card";
    EXPECT_EQ(system.flushDSPConnectionRequests(true, b), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 0);
    EXPECT_FALSE(b->hasFlag(DSP_FLAG_DISCONNECT_PENDING));
    EXPECT_EQ(outputs(b), 0);

    link(a, b);
    // The two arguments choose inputs and outputs separately: here a loses its readers but keeps
    // its input b.
    ASSERT_EQ(a->disconnectAll(false, true), AUD_OK);
    // Has to come before outputs(a), whose flush carries out the request and clears the flag.
    EXPECT_TRUE(a->hasFlag(DSP_FLAG_DISCONNECT_PENDING));
    EXPECT_EQ(outputs(a), 0);
    EXPECT_EQ(inputs(a), 1);
    EXPECT_FALSE(a->hasFlag(DSP_FLAG_DISCONNECT_PENDING));
}

TEST_F(Graph, FullQueueIsFlushedBeforeTheNextRequest)
{
    DSPI* a = makeUnit("a");
    std::vector<DSPI*> units;
    // The queue holds 512 requests. The 513th call finds it full, carries out the 512 and then
    // queues its own, which leaves one pending.
    for (int i = 0; i < 513; ++i) {
        units.push_back(makeUnit("u"));
        ASSERT_EQ(a->addInput(units.back(), nullptr), AUD_OK) << i;
    }
    EXPECT_EQ(system.getPendingRequestCount(), 1);
    // Read from the member because inputs(a) would flush the last request and hide the difference
    // between 512 and 513.
    EXPECT_EQ(a->mNumInputs, 512);
    EXPECT_EQ(inputs(a), 513);
}

TEST_F(Graph, QueuedReleaseRunsAfterEarlierRequests)
{
    DSPI* a = makeUnit("a");
    DSPFilter* b = makeUnit("b");
    link(soundCard(), a);
    ASSERT_EQ(a->addInput(b, nullptr), AUD_OK);
    // Requests run in the order they were queued. If the release went first, the link added after
    // it would join a to a released unit.
    ASSERT_EQ(b->release(true), AUD_OK);
    EXPECT_EQ(system.getPendingRequestCount(), 2);
    system.flushDSPConnectionRequests(true);
    EXPECT_EQ(inputs(a), 0) << "added, then released and unlinked";
}

TEST_F(Graph, ImmediateReleaseUnlinksAndCallsBack)
{
    // Static because a lambda used as a plain function pointer cannot capture locals. It is set to
    // zero on entry so that a repeated run in the same process starts afresh.
    static int released = 0;
    released = 0;
    // Value-initialised, so every callback other than release is null.
    AUD_DSP_DESCRIPTION_EX d {};
    d.mCategory = AUD_DSP_CATEGORY_FILTER;
    d.release = [](AUD_DSP_STATE*) -> AUD_RESULT {
        ++released;
        return AUD_OK;
    };
    DSPI* unit = nullptr;
    ASSERT_EQ(system.createDSP(&d, &unit), AUD_OK);
    DSPI* input = makeUnit("input");
    link(soundCard(), unit);
    link(unit, input);
    link(makeUnit("second reader"), input);
    ASSERT_EQ(unit->releaseInternal(false, true), AUD_OK);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(inputs(soundCard()), 0);
    // The release cuts only the link to the released unit; the second reader keeps its own.
    EXPECT_EQ(outputs(input), 1);
    // releaseInternal leaves the object standing, so this call on it is still valid. It comes last
    // and the pointer is not used afterwards.
    unit->releasePlugin();
}

}  // namespace
