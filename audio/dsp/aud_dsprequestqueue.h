#ifndef AUD_DSPREQUESTQUEUE_H
#define AUD_DSPREQUESTQUEUE_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"

namespace AUD {

class DSPConnectionI;
class DSPI;

enum DSPRequestKind {
    DSP_REQUEST_ADD = 0,
    DSP_REQUEST_ADD_CHECKED = 1,
    DSP_REQUEST_DISCONNECT = 2,
    DSP_REQUEST_DISCONNECT_INPUTS = 3,
    DSP_REQUEST_DISCONNECT_OUTPUTS = 4,
    DSP_REQUEST_DISCONNECT_ALL = 5,
    DSP_REQUEST_INSERT = 6,
    DSP_REQUEST_INSERT_CHAIN = 7,
    DSP_REQUEST_UPDATE = 8,
    DSP_REQUEST_INSERT_AFTER = 9,
    DSP_REQUEST_RELEASE = 10
};

// Graph edits queued by other threads for the mixer to carry out before its
// next block. Every operation expects the caller to hold the system's
// connection-request lock; the records are fixed, so queueing never allocates.
class DSPRequestQueue {
public:
    static constexpr int RECORD_COUNT = 512;

    DSPRequestQueue();
    DSPRequestQueue(const DSPRequestQueue&) = delete;
    DSPRequestQueue& operator=(const DSPRequestQueue&) = delete;

    bool hasFreeRecord() const { return !mFreeHead.isEmpty(); }
    bool isEmpty() const { return mPendingHead.isEmpty(); }
    // Appends a request; false when every record is pending.
    // targetInserted: whether an insert's target was marked inserted before it was queued.
    bool push(DSPRequestKind kind, DSPI* unit, DSPI* target, DSPConnectionI* connection, int index,
        bool targetInserted = false);
    // Whether a pending request touches the unit.
    bool concerns(const DSPI* unit) const;
    // Carries out every pending request in order, including any queued meanwhile.
    void processAll();
    int pendingCount() const;

    bool mFlushing = false;

private:
    struct Request {
        void* data = nullptr;  // unused by the queue
        DSPI* unit = nullptr;
        DSPI* target = nullptr;
        DSPConnectionI* connection = nullptr;
        DSPRequestKind kind = DSP_REQUEST_ADD;
        int index = 0;
        bool targetInserted = false;
    };
    struct Record {
        LinkedListNode node;
        Request request;
    };

    Record mRecords[RECORD_COUNT];
    LinkedListNode mFreeHead;
    LinkedListNode mPendingHead;

    static void carryOut(const Request& request);
    static void giveBackIfRefused(const Request& request);
    static bool concerns(const Request& request, const DSPI* unit);
};

}  // namespace AUD

#endif
