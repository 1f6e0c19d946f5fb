#include "audio/dsp/aud_dsprequestqueue.h"

#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/dsp/aud_dspsystem.h"

namespace AUD {

namespace {

// Whether unit is the far end of one of the connections listed at head.
bool linkedTo(const LinkedListNode& head, const DSPI* unit, bool outputSide)
{
    for (const LinkedListNode* n = head.next; n != &head; n = n->next) {
        const DSPConnectionI* c = static_cast<const DSPConnectionI*>(n->owner);
        if ((outputSide ? c->mOutputUnit : c->mInputUnit) == unit)
            return true;
    }
    return false;
}

}  // namespace

DSPRequestQueue::DSPRequestQueue()
{
    for (Record& record : mRecords) {
        record.node.owner = &record;
        record.node.addBefore(&mFreeHead);
    }
}

bool DSPRequestQueue::push(
    DSPRequestKind kind, DSPI* unit, DSPI* target, DSPConnectionI* connection, int index, bool targetInserted)
{
    if (mFreeHead.isEmpty())
        return false;
    Record* record = static_cast<Record*>(mFreeHead.next->owner);
    record->node.removeNode();
    record->node.owner = record;
    record->request = Request {};
    record->request.kind = kind;
    record->request.unit = unit;
    record->request.target = target;
    record->request.connection = connection;
    record->request.index = index;
    record->request.targetInserted = targetInserted;
    record->node.addBefore(&mPendingHead);
    return true;
}

int DSPRequestQueue::pendingCount() const
{
    int count = 0;
    for (const LinkedListNode* n = mPendingHead.next; n != &mPendingHead; n = n->next)
        ++count;
    return count;
}

bool DSPRequestQueue::concerns(const Request& record, const DSPI* unit)
{
    if (record.unit == unit || record.target == unit || record.kind == DSP_REQUEST_RELEASE)
        return true;
    const bool outputs = record.kind == DSP_REQUEST_DISCONNECT_OUTPUTS || record.kind == DSP_REQUEST_DISCONNECT_ALL;
    const bool inputs = record.kind == DSP_REQUEST_DISCONNECT_INPUTS || record.kind == DSP_REQUEST_DISCONNECT_ALL;
    return (outputs && linkedTo(record.unit->mOutputHead, unit, true)) ||
        (inputs && linkedTo(record.unit->mInputHead, unit, false));
}

bool DSPRequestQueue::concerns(const DSPI* unit) const
{
    for (const LinkedListNode* n = mPendingHead.next; n != &mPendingHead; n = n->next)
        if (concerns(static_cast<const Record*>(n->owner)->request, unit))
            return true;
    return false;
}

void DSPRequestQueue::processAll()
{
    while (!mPendingHead.isEmpty()) {
        Record* record = static_cast<Record*>(mPendingHead.next->owner);
        record->node.removeNode();
        record->node.owner = record;
        // The record is free again before its action runs: an action that
        // queues a further edit with every record pending finds one free
        // (the nested flush it would call returns at once) instead of losing it.
        const Request request = record->request;
        record->node.addBefore(&mFreeHead);
        carryOut(request);
    }
}

// A refused link or insert never linked its connection; the pool gets it back.
// The requester's handle stays readable (pool blocks live until the system
// closes) but may later serve another link.
void DSPRequestQueue::giveBackIfRefused(const Request& r)
{
    if (r.connection && !r.connection->mOutputUnit && r.unit->getSystem())
        r.unit->getSystem()->getConnectionPool().free(r.connection, false);
}

void DSPRequestQueue::carryOut(const Request& r)
{
    switch (r.kind) {
    case DSP_REQUEST_ADD:
    case DSP_REQUEST_ADD_CHECKED:
        r.unit->addInputInternal(r.target, r.kind == DSP_REQUEST_ADD_CHECKED, r.connection, nullptr, false);
        giveBackIfRefused(r);
        break;
    case DSP_REQUEST_DISCONNECT:
        r.unit->disconnectFromInternal(r.target, r.connection, false);
        (r.target ? r.target : r.unit)->clearFlag(DSP_FLAG_DISCONNECT_PENDING);
        break;
    case DSP_REQUEST_DISCONNECT_INPUTS: r.unit->disconnectAllInternal(true, false, false); break;
    case DSP_REQUEST_DISCONNECT_OUTPUTS:
    case DSP_REQUEST_DISCONNECT_ALL:
        r.unit->disconnectAllInternal(r.kind == DSP_REQUEST_DISCONNECT_ALL, true, false);
        r.unit->clearFlag(DSP_FLAG_DISCONNECT_PENDING);
        break;
    case DSP_REQUEST_INSERT:
    case DSP_REQUEST_INSERT_CHAIN:
        r.unit->insertInputInternal(r.target, r.index, r.kind == DSP_REQUEST_INSERT_CHAIN, r.connection, false);
        if (r.connection->mOutputUnit) {
            r.target->setFlag(DSP_FLAG_INSERTED);
            r.target->reset();
            r.target->setFlag(DSP_FLAG_ACTIVE);
        } else {
            // Refused: the target keeps the mark it had before the request was queued.
            if (!r.targetInserted)
                r.target->clearFlag(DSP_FLAG_INSERTED);
            giveBackIfRefused(r);
        }
        break;
    case DSP_REQUEST_UPDATE:
        if (r.unit->getDescription().update)
            r.unit->getDescription().update(r.unit->getState());
        break;
    case DSP_REQUEST_INSERT_AFTER: r.unit->insertAfterInternal(r.target, r.index, false); break;
    case DSP_REQUEST_RELEASE: r.unit->releaseInternal(true, false); break;
    }
}

}  // namespace AUD
