/*
 * Reads and edits the graph of mixing units, where each link is a connection sitting in its
 * reader's input list and its input's output list at once. Queued edits leave a request with the
 * system; the immediate versions change lists, counts, levels and buffers together. Links are made
 * in addInputInternal and cut in unlinkConnection, and inserting, removing and releasing build on
 * these two. A unit's output points at its level's buffer until it has two readers, and then at
 * one of its own. Inserts flush pending edits, check, take connections, and only then cut.
 */
#include "audio/dsp/aud_dspi.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>

namespace AUD {

namespace {

DSPConnectionI* firstConnection(const LinkedListNode& head)
{
    return head.isEmpty() ? nullptr : static_cast<DSPConnectionI*>(head.next->owner);
}

}  // namespace

// ---- Reading the graph ----

DSPConnectionI* DSPI::connectionAt(const LinkedListNode& head, int count, int index) const
{
    // Bounded by both the count and the list, so if the two disagree the result is null and not
    // the list head taken for a connection.
    if (index < 0 || index >= count || head.isEmpty())
        return nullptr;
    const LinkedListNode* node = head.next;
    for (int i = 0; i < index && node != &head; ++i)
        node = node->next;
    return node == &head ? nullptr : static_cast<DSPConnectionI*>(node->owner);
}

AUD_RESULT DSPI::countLinks(bool inputs, int* count, bool protect)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    // Edits still queued for this unit are applied first, so the count includes what callers have
    // already asked for.
    if (protect && mSystem)
        mSystem->flushDSPConnectionRequests(true, this);
    DSPRequestLock lock(mSystem, protect);
    *count = inputs ? mNumInputs : mNumOutputs;
    return AUD_OK;
}

AUD_RESULT DSPI::linkAt(bool inputs, int index, DSPI** unit, DSPConnectionI** connection, bool protect)
{
    if (protect && mSystem)
        mSystem->flushDSPConnectionRequests(true, this);
    DSPRequestLock lock(mSystem, protect);
    const int count = inputs ? mNumInputs : mNumOutputs;
    if (index < 0 || index >= count)
        return AUD_ERR_INVALID_PARAM;
    DSPConnectionI* c = connectionAt(inputs ? mInputHead : mOutputHead, count, index);
    if (!c)
        return AUD_ERR_INTERNAL;
    if (unit)
        *unit = inputs ? c->mInputUnit : c->mOutputUnit;
    if (connection)
        *connection = c;
    return AUD_OK;
}

AUD_RESULT DSPI::getNumInputs(int* count, bool protect)
{
    return countLinks(true, count, protect);
}

AUD_RESULT DSPI::getNumOutputs(int* count, bool protect)
{
    return countLinks(false, count, protect);
}

AUD_RESULT DSPI::getInput(int index, DSPI** unit, DSPConnectionI** connection, bool protect)
{
    return linkAt(true, index, unit, connection, protect);
}

AUD_RESULT DSPI::getOutput(int index, DSPI** unit, DSPConnectionI** connection, bool protect)
{
    return linkAt(false, index, unit, connection, protect);
}

// ---- Queued edits ----

AUD_RESULT DSPI::queueLink(DSPRequestKind kind, DSPI* unit, int index, const DSPConnectionI* source,
    DSPConnectionI** connection, bool targetInserted)
{
    DSPRequestLock lock(mSystem, true);
    DSPConnectionI* c = nullptr;
    AUD_RESULT result = mSystem->getConnectionPool().alloc(&c, false);
    if (result != AUD_OK)
        return result;
    // A source lends its settings to the new link; without one the connection is reset, since a
    // pooled one may have served another link.
    if (source)
        c->copyFrom(*source);
    else
        c->reset();
    result = mSystem->queueRequest(kind, this, unit, c, index, targetInserted);
    if (result != AUD_OK) {
        mSystem->getConnectionPool().free(c, false);
        return result;
    }
    // The caller gets the handle before the link exists; the flush makes the link later.
    if (connection)
        *connection = c;
    return AUD_OK;
}

AUD_RESULT DSPI::addInputQueued(DSPI* unit, bool checkCycle, DSPConnectionI* source, DSPConnectionI** connection)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    // Only a resampler reads the unit's output count: the mixer may be
    // changing it while this edit is queued.
    if (refusesInput(unit, getCategory() == AUD_DSP_CATEGORY_INPUT_RESAMPLER ? unit->mNumOutputs : 0))
        return AUD_ERR_DSP_CONNECTION;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    return queueLink(checkCycle ? DSP_REQUEST_ADD_CHECKED : DSP_REQUEST_ADD, unit, 0, source, connection);
}

// Without a unit, this one is marked and all its links are to go, as disconnectFromInternal reads
// null that way.
AUD_RESULT DSPI::disconnectFrom(DSPI* unit, DSPConnectionI* connection)
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    // Marked before queueing so the mixer skips the unit until the edit is done.
    (unit ? unit : this)->setFlag(DSP_FLAG_DISCONNECT_PENDING);
    return mSystem->queueRequest(DSP_REQUEST_DISCONNECT, this, unit, connection, 0);
}

AUD_RESULT DSPI::disconnectAll(bool inputs, bool outputs)
{
    if (!inputs && !outputs)
        return AUD_OK;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    if (outputs)
        setFlag(DSP_FLAG_DISCONNECT_PENDING);
    const DSPRequestKind kind = inputs && outputs ? DSP_REQUEST_DISCONNECT_ALL
        : inputs                                  ? DSP_REQUEST_DISCONNECT_INPUTS
                                                  : DSP_REQUEST_DISCONNECT_OUTPUTS;
    return mSystem->queueRequest(kind, this, nullptr, nullptr, 0);
}

AUD_RESULT DSPI::insertInput(DSPI* unit, int index, bool chain, DSPConnectionI** connection)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    // The earlier state travels with the request, because once the flag is set below it no longer
    // tells whether the unit was inserted before.
    const bool wasInserted = unit->hasFlag(DSP_FLAG_INSERTED);
    unit->setFlag(DSP_FLAG_INSERTED);
    const AUD_RESULT result =
        queueLink(chain ? DSP_REQUEST_INSERT_CHAIN : DSP_REQUEST_INSERT, unit, index, nullptr, connection, wasInserted);
    if (result != AUD_OK && !wasInserted)
        unit->clearFlag(DSP_FLAG_INSERTED);
    return result;
}

// ---- Immediate edits ----

bool DSPI::refusesInput(const DSPI* unit, int unitOutputs) const
{
    // A resampler takes an input only if nothing else reads it, and the sound-card unit can feed
    // no other. The count is an argument because an insert must reckon with the readers left after
    // its cuts, not with those present now.
    return (getCategory() == AUD_DSP_CATEGORY_INPUT_RESAMPLER && unitOutputs > 0) ||
        unit->getCategory() == AUD_DSP_CATEGORY_SOUNDCARD;
}

bool DSPI::subtreeContains(const DSPI* unit, int depth) const
{
    if (this == unit)
        return true;
    // Bounds the recursion even if the links were to form a loop.
    if (depth > DSP_MAX_TREE_LEVEL)
        return false;
    for (const LinkedListNode* n = mInputHead.next; n != &mInputHead; n = n->next)
        if (static_cast<const DSPConnectionI*>(n->owner)->mInputUnit->subtreeContains(unit, depth + 1))
            return true;
    return false;
}

// Counts the levels under this unit: for a reading b reading c, a gives 2. The limit shrinks by
// one per level, so the result never exceeds it and the walk ends early once it is reached. With a
// plan, links the insert will cut are left out and the one it will add at hangAt is counted,
// giving the depth of the finished graph.
int DSPI::depthBelow(int limit, const PlannedInsert* plan) const
{
    int deepest = 0;
    if (!plan || this != plan->cut) {
        for (const LinkedListNode* n = mInputHead.next; n != &mInputHead && deepest < limit; n = n->next) {
            const DSPConnectionI* c = static_cast<const DSPConnectionI*>(n->owner);
            if (plan && (c == plan->old || c->mInputUnit == plan->moved))
                continue;
            deepest = std::max(deepest, 1 + c->mInputUnit->depthBelow(limit - 1, plan));
        }
    }
    if (plan && this == plan->hangAt && plan->hung && deepest < limit)
        deepest = std::max(deepest, 1 + plan->hung->depthBelow(limit - 1, plan));
    return deepest;
}

// A connection with no reader set was not linked. One whose addInputInternal failed while
// allocating a buffer is already linked and must stay out of the pool; null entries were not
// taken.
void DSPI::giveBackUnlinked(DSPConnectionI* const* taken, int count)
{
    for (int i = 0; i < count; ++i)
        if (taken[i] && !taken[i]->mOutputUnit)
            mSystem->getConnectionPool().free(taken[i], false);
}

AUD_RESULT DSPI::allocOwnBuffer()
{
    return mSystem->allocBuffer(&mOwnBuffer, &mOutputBuffer);
}

// mOutputBuffer still points into the freed block, so a unit that lives on must be given another
// buffer straight after, as unlinkConnection does.
void DSPI::freeOwnBuffer()
{
    AUD_Free(mOwnBuffer);
    mOwnBuffer = nullptr;
}

AUD_RESULT DSPI::pointAtLevelBuffer()
{
    return mSystem ? mSystem->getLevelBuffer(mTreeLevel, &mOutputBuffer) : AUD_ERR_UNINITIALIZED;
}

// Links the unit as the last input of this one. Checks come before changes, so a refusal leaves
// the graph alone and a passed connection unlinked, still for the caller to dispose of. A failure
// from allocOwnBuffer at the end is different: the link is then already in place.
AUD_RESULT DSPI::addInputInternal(
    DSPI* unit, bool checkCycle, DSPConnectionI* connection, DSPConnectionI** connectionOut, bool protect)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    DSPGraphLock lock(mSystem, protect);
    if (refusesInput(unit, unit->mNumOutputs))
        return AUD_ERR_DSP_CONNECTION;
    // The link would close a loop if this unit already lies below its new input.
    if (checkCycle && unit->subtreeContains(this, 0))
        return AUD_ERR_DSP_CONNECTION;
    // Every unit of the new subtree must get a level and a buffer, so a link
    // that would put any of them at level 128 or deeper is refused up front.
    if (mTreeLevel >= 0 && mTreeLevel + 1 + unit->depthBelow(DSP_MAX_TREE_LEVEL) >= DSP_MAX_TREE_LEVEL)
        return AUD_ERR_DSP_CONNECTION;

    DSPConnectionI* c = connection;
    if (!c) {
        const AUD_RESULT result = mSystem->getConnectionPool().alloc(&c, protect);
        if (result != AUD_OK)
            return result;
        c->reset();
    }
    c->mInputNode.addBefore(&mInputHead);
    c->mOutputNode.addBefore(&unit->mOutputHead);
    ++mNumInputs;
    ++unit->mNumOutputs;
    c->mInputUnit = unit;
    c->mOutputUnit = this;

    // A unit outside the tree has level -1 and passes none on; its inputs get theirs when
    // setTreeLevel later reaches it.
    if (mTreeLevel >= 0)
        unit->setTreeLevel(mTreeLevel + 1);
    if (!mOwnBuffer)
        pointAtLevelBuffer();
    if (connectionOut)
        *connectionOut = c;
    // A level's buffer is chosen by level alone, so output that is read twice needs a buffer no
    // other unit writes to.
    if (unit->mNumOutputs >= 2 && !unit->mOwnBuffer)
        return unit->allocOwnBuffer();
    return AUD_OK;
}

AUD_RESULT DSPI::disconnectFromInternal(DSPI* unit, DSPConnectionI* connection, bool protect)
{
    // A null unit means all links; disconnectAllInternal then comes back here once per link, with
    // the unit given.
    if (!unit)
        return disconnectEverything(protect);
    DSPGraphLock lock(mSystem, protect);
    DSPConnectionI* c = connection;
    if (!c) {
        // Without a handle the first link from the unit goes; if it feeds this one twice, the
        // second stays.
        for (const LinkedListNode* n = mInputHead.next; n != &mInputHead && !c; n = n->next)
            if (static_cast<DSPConnectionI*>(n->owner)->mInputUnit == unit)
                c = static_cast<DSPConnectionI*>(n->owner);
        if (!c)
            return AUD_ERR_DSP_NOTFOUND;
    }
    // A handle to a link already cut changes nothing: its connection may
    // since serve another link.
    if (c->mOutputUnit != this || c->mInputUnit != unit)
        return AUD_OK;
    return unlinkConnection(c);
}

AUD_RESULT DSPI::unlinkConnection(DSPConnectionI* c)
{
    // Both ends are read first, because the connection goes back to the pool at the end.
    DSPI* reader = c->mOutputUnit;
    DSPI* input = c->mInputUnit;

    c->mInputNode.removeNode();
    --reader->mNumInputs;
    if (reader->mOwnBuffer && reader->mNumOutputs <= 1) {
        reader->freeOwnBuffer();
        reader->pointAtLevelBuffer();
    }

    c->mOutputNode.removeNode();
    --input->mNumOutputs;
    if (input->mOwnBuffer && input->mNumOutputs <= 1) {
        input->freeOwnBuffer();
        // The level stays the same; the call points the unit back at its level's buffer, now that
        // its own is gone, and walks the units below as well.
        if (input->mTreeLevel >= 0)
            input->setTreeLevel(input->mTreeLevel);
        else
            input->pointAtLevelBuffer();
    }
    return mSystem ? mSystem->getConnectionPool().free(c, false) : AUD_OK;
}

AUD_RESULT DSPI::disconnectEverything(bool protect)
{
    return disconnectAllInternal(true, true, protect);
}

AUD_RESULT DSPI::disconnectAllInternal(bool inputs, bool outputs, bool protect)
{
    if (protect && mSystem)
        mSystem->flushDSPConnectionRequests(true, this);
    if (inputs) {
        // Each cut takes the connection out of the list, so the head is read afresh every time
        // instead of stepping from a node already unlinked. The first failure stops the loop and
        // leaves the later links in place.
        for (int i = mNumInputs; i > 0; --i) {
            DSPConnectionI* c = firstConnection(mInputHead);
            const AUD_RESULT result = c ? disconnectFromInternal(c->mInputUnit, c, protect) : AUD_ERR_INTERNAL;
            if (result != AUD_OK)
                return result;
        }
    }
    if (outputs) {
        for (int i = mNumOutputs; i > 0; --i) {
            DSPConnectionI* c = firstConnection(mOutputHead);
            const AUD_RESULT result = c ? c->mOutputUnit->disconnectFromInternal(this, c, protect) : AUD_ERR_INTERNAL;
            if (result != AUD_OK)
                return result;
        }
    }
    return AUD_OK;
}

// Follows only first inputs, so an inserted unit attached as a second input is not part of the
// chain. This unit's own flag is not looked at: for u reading v reading w, with only v inserted,
// it returns v and one hop.
DSPI* DSPI::lastOfInsertedChain(int* hops)
{
    DSPI* unit = this;
    int count = 0;
    for (DSPConnectionI* c = firstConnection(unit->mInputHead);
         c && c->mInputUnit->hasFlag(DSP_FLAG_INSERTED) && count < DSP_MAX_TREE_LEVEL;
         c = firstConnection(unit->mInputHead), ++count)
        unit = c->mInputUnit;
    if (hops)
        *hops = count;
    return unit;
}

// Applies both units' queued edits first, so that what an insert checks
// under the graph lock still holds when it cuts and links.
AUD_RESULT DSPI::settleForEdit(DSPI* unit, bool protect)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    if (protect) {
        mSystem->flushDSPConnectionRequests(true, unit);
        mSystem->flushDSPConnectionRequests(true, this);
    }
    return AUD_OK;
}

// Puts the unit between this one and the input at index: r reads x becomes r reads u reads x. With
// chain set and u already inserted, x goes below the bottom of u's chain instead. If no input has
// that index, the unit is simply added as an input.
AUD_RESULT DSPI::insertInputInternal(DSPI* unit, int index, bool chain, DSPConnectionI* connection, bool protect)
{
    const AUD_RESULT ready = settleForEdit(unit, protect);
    if (ready != AUD_OK)
        return ready;
    DSPGraphLock lock(mSystem, protect);
    // Everything that could refuse the insert is checked, and the connections
    // it needs are taken, before anything is cut: a refused insert leaves the
    // graph as it was.
    if (unit == this || refusesInput(unit, 0))
        return AUD_ERR_DSP_CONNECTION;
    const bool wasInserted = unit->hasFlag(DSP_FLAG_INSERTED);
    // An inserted unit keeps its chain and only the chain's bottom loses its inputs.
    DSPI* cut = wasInserted ? unit->lastOfInsertedChain() : unit;
    DSPConnectionI* old = nullptr;
    int position = 0;
    // Links from the unit itself do not count towards index, as they are cut before the new one is
    // made. If this unit is the chain's bottom it loses all its inputs anyway, so none is sought.
    for (LinkedListNode* n = mInputHead.next; n != &mInputHead && this != cut && !old; n = n->next) {
        DSPConnectionI* c = static_cast<DSPConnectionI*>(n->owner);
        if (c->mInputUnit != unit && position++ == index)
            old = c;
    }
    DSPI* oldInput = old ? old->mInputUnit : nullptr;
    DSPI* below = chain ? cut : unit;
    if (oldInput) {
        int otherReaders = 0;
        // Links about to be cut are left out. If x is read by r and by one unit elsewhere, one
        // reader remains, and a resampler cannot take x.
        for (const LinkedListNode* n = oldInput->mOutputHead.next; n != &oldInput->mOutputHead; n = n->next) {
            const DSPConnectionI* c = static_cast<const DSPConnectionI*>(n->owner);
            if (c != old && c->mOutputUnit != cut)
                ++otherReaders;
        }
        if (below->refusesInput(oldInput, otherReaders))
            return AUD_ERR_DSP_CONNECTION;
    }
    const PlannedInsert plan {unit, cut, old, below, oldInput};
    // With this unit at level 100, 26 levels under the inserted one reach level 127 and pass,
    // while 27 reach 128 and are refused.
    if (mTreeLevel >= 0 && mTreeLevel + 1 + unit->depthBelow(DSP_MAX_TREE_LEVEL, &plan) >= DSP_MAX_TREE_LEVEL)
        return AUD_ERR_DSP_CONNECTION;

    DSPConnectionPool& pool = mSystem->getConnectionPool();
    DSPConnectionI* taken[2] = {};
    AUD_RESULT result = AUD_OK;
    if (!connection && (result = pool.alloc(&taken[0], false)) == AUD_OK)
        taken[0]->reset();
    if (result == AUD_OK && oldInput && (result = pool.alloc(&taken[1], false)) == AUD_OK)
        taken[1]->reset();

    if (result == AUD_OK) {
        // Only the outer ends of an inserted chain are cut, so its units stay linked to each
        // other; a unit not inserted before loses all its links.
        if (wasInserted) {
            result = unit->disconnectAllInternal(false, true, protect);
            if (result == AUD_OK)
                result = cut->disconnectAllInternal(true, false, protect);
        } else
            result = unit->disconnectEverything(protect);
    }
    if (result == AUD_OK && old)
        result = disconnectFromInternal(oldInput, old, protect);
    if (result == AUD_OK)
        result = addInputInternal(unit, false, connection ? connection : taken[0], nullptr, protect);
    // Linking runs from the top down, so the unit below which the old input hangs already has its
    // level.
    if (result == AUD_OK && oldInput)
        result = below->addInputInternal(oldInput, false, taken[1], nullptr, protect);
    giveBackUnlinked(taken, 2);
    return result;
}

// Puts the unit between this one and the reader at the given output index: r reads t becomes r
// reads u reads t. The unit keeps its present links, unlike in insertInputInternal.
AUD_RESULT DSPI::insertAfterInternal(DSPI* unit, int index, bool protect)
{
    const AUD_RESULT ready = settleForEdit(unit, protect);
    if (ready != AUD_OK)
        return ready;
    DSPGraphLock lock(mSystem, protect);
    DSPConnectionI* c = connectionAt(mOutputHead, mNumOutputs, index);
    if (!c)
        return AUD_ERR_INVALID_PARAM;
    DSPI* output = c->mOutputUnit;
    // This unit moves one level down, below the unit; everything that could
    // refuse that is checked, and both connections taken, before the link is cut.
    if (unit == this || unit == output || output->refusesInput(unit, unit->mNumOutputs) ||
        unit->refusesInput(this, mNumOutputs - 1))
        return AUD_ERR_DSP_CONNECTION;
    // The unit lands one level under the reader and this one two. With the reader at level 10, a
    // unit without inputs and three levels below this one, the deepest is 10 + 1 + 4 = 15.
    if (output->mTreeLevel >= 0 &&
        output->mTreeLevel + 1 + std::max(unit->depthBelow(DSP_MAX_TREE_LEVEL), 1 + depthBelow(DSP_MAX_TREE_LEVEL)) >=
            DSP_MAX_TREE_LEVEL)
        return AUD_ERR_DSP_CONNECTION;
    DSPConnectionPool& pool = mSystem->getConnectionPool();
    DSPConnectionI* taken[2] = {};
    AUD_RESULT result = pool.alloc(&taken[0], false);
    if (result == AUD_OK)
        result = pool.alloc(&taken[1], false);
    if (result == AUD_OK) {
        taken[0]->reset();
        taken[1]->reset();
        result = output->disconnectFromInternal(this, c, protect);
    }
    if (result == AUD_OK)
        result = output->addInputInternal(unit, false, taken[0], nullptr, protect);
    if (result == AUD_OK)
        result = unit->addInputInternal(this, false, taken[1], nullptr, protect);
    giveBackUnlinked(taken, 2);
    return result;
}

// An inserted unit with exactly one input and one output is bridged: r reads u reads x becomes r
// reads x. With other counts there is no single pair to join, so it is only disconnected.
AUD_RESULT DSPI::removeInternal(bool protect)
{
    if (!hasFlag(DSP_FLAG_INSERTED))
        return disconnectEverything(protect);
    if (mNumInputs == 0 && mNumOutputs == 0)
        return AUD_OK;
    if (mNumInputs != 1 || mNumOutputs != 1) {
        clearFlag(DSP_FLAG_INSERTED);
        return disconnectEverything(protect);
    }
    clearFlag(DSP_FLAG_ACTIVE);
    // Both neighbours are noted now, since the lists are empty after the disconnect.
    DSPI* input = firstConnection(mInputHead)->mInputUnit;
    DSPI* output = firstConnection(mOutputHead)->mOutputUnit;
    AUD_RESULT result = disconnectEverything(protect);
    if (result == AUD_OK)
        result = output->addInputInternal(input, false, nullptr, nullptr, protect);
    clearFlag(DSP_FLAG_INSERTED);
    return result;
}

AUD_RESULT DSPI::releaseInternal(bool freeMemory, bool protect)
{
    AUD_RESULT result = removeInternal(protect);
    if (result != AUD_OK)
        result = disconnectEverything(protect);
    // A ring that fell back to ordinary memory would outlive the unit.
    stopBuffering();
    freeOwnBuffer();
    if (mDescription.release)
        mDescription.release(getState());
    // This comes last because releasePlugin destroys the unit; after it only the local result is
    // used.
    if (freeMemory)
        releasePlugin();
    return result;
}

AUD_RESULT DSPI::setTreeLevel(int level)
{
    // With several readers the deepest level wins: a unit at 5 that gains a reader at level 2 is
    // offered 3 and stays at 5, as does everything below it.
    if (mNumOutputs >= 2 && mTreeLevel > level)
        return AUD_OK;
    if (level >= DSP_MAX_TREE_LEVEL)
        return AUD_ERR_DSP_CONNECTION;
    mTreeLevel = level;
    // The buffer is obtained before going on, so a failure ends the walk before the units below
    // are reached.
    if (!mOwnBuffer && mSystem) {
        float* buffer = nullptr;
        const AUD_RESULT result = mSystem->getLevelBuffer(level, &buffer);
        if (result != AUD_OK)
            return result;
    }
    for (const LinkedListNode* n = mInputHead.next; n != &mInputHead; n = n->next)
        static_cast<const DSPConnectionI*>(n->owner)->mInputUnit->setTreeLevel(level + 1);
    if (!mOwnBuffer)
        pointAtLevelBuffer();
    return AUD_OK;
}

// Recurses without a depth limit, so the links must form no loop. A unit with several readers is
// visited once per path and gets the same tick again.
void DSPI::setTreeTick(unsigned int tick)
{
    mLastTick = tick;
    for (const LinkedListNode* n = mInputHead.next; n != &mInputHead; n = n->next)
        static_cast<const DSPConnectionI*>(n->owner)->mInputUnit->setTreeTick(tick);
}

}  // namespace AUD
