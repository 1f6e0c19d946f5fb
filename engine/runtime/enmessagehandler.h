#pragma once

#include <cstdint>

#include "engine/platform/mutex.h"
#include "engine/platform/subsystem.h"

// The engine's own message codes; the game's start at 0x1000.
enum enMessageCode {
    EN_MSG_CLIENT_ATTACHED = 0,  // engine → server; param3 = client id
    EN_MSG_CLIENT_READY = 1,  // client → server; param3, pointer1 repeat the request
    EN_MSG_SET_STATE = 16,  // server → clients; param3 = state name text
    EN_MSG_PUSH_STATE = 17,  // server → clients; param3 = state name text
    EN_MSG_PUSH_STATE_ALIAS = 18,  // handled exactly like 17
    EN_MSG_USER = 19,
    EN_MSG_GC_AUTHENTICATED = 20,
    EN_MSG_GC_AUTH_ERROR = 21,
    EN_MSG_GC_AUTH_DONE = 22
};

// One pooled message. param3 carries a number or a pointer, so it is
// pointer-sized.
struct enMessage {
    enMessage()
        : poolIndex(-1),
          type(0),
          param1(0),
          param2(0),
          param3(0),
          pointer1(nullptr),
          pointer2(nullptr),
          param4(0),
          next(nullptr)
    {
    }

    int32_t poolIndex;
    int32_t type;
    int32_t param1;
    int32_t param2;
    intptr_t param3;
    void* pointer1;
    void* pointer2;
    int32_t param4;
    enMessage* next;  // queue link; null when not queued
};

// A subsystem with its own FIFO of messages from one process-wide pool.
// Posting is safe from any thread; a posted message is handled at the
// receiver's next dispatch, a sent one at once on the sender's thread.
class enMessageHandler : public Subsystem {
public:
    enum { POOL_FIRST_BLOCK = 256, POOL_GROWTH = 64 };

    explicit enMessageHandler(const char* name);
    // Drops every queued message unhandled; the last handler deletes the pool.
    ~enMessageHandler() override;

    void postMessage(int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4);
    void sendMessage(int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4);
    // → 1.
    int dispatchMessages();

    virtual void handleMessage(enMessage* message) = 0;

    // → a message taken from the pool, or null when the pool cannot give one.
    static enMessage* s_allocateMessage();
    static void s_releaseMessage(enMessage* message);

    // A copy of a text that stays valid as long as the message pool, for
    // messages that carry a name whose owner may be gone before the receiver
    // reads it. Equal texts give the same pointer; null gives null.
    static const char* s_keepText(const char* text);

    // Sizes of the next pool made (a growth of 0 makes it fixed).
    static void s_setPoolSize(int firstBlock, int growth);
    // Pool figures; all 0 while no handler exists.
    static int s_poolTotal();
    static int s_poolUsed();
    static int s_handlerCount();

    // Queued and not yet dispatched.
    int queuedCount();

protected:
    int _update() override { return dispatchMessages(); }
    int _restart() override { return 1; }

private:
    enMessage* fill(int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4);

    Mutex m_mutex;
    enMessage* m_head;
    enMessage* m_tail;
};
