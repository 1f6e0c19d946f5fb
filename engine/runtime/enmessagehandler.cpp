/*
 * Queues and delivers message records drawn from one pool that all handlers share. A posted
 * message is appended to its handler's list, and dispatch takes it from the head, handles it and
 * gives the record back; a sent message skips the list. The first handler builds the pool and the
 * last one deletes it along with the kept texts, so neither records nor texts may be used after
 * that. Each queue has its own mutex, separate from the pool's.
 */
#include "engine/runtime/enmessagehandler.h"

#include <cstring>

#include "engine/common/pool.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

typedef Pool<enMessage, MEM_MAIN> MessagePool;

// A text kept for the pool's lifetime; its bytes follow the record.
struct KeptText {
    KeptText* next;
    // One step past the record is the first text byte, so the record must be allocated with room
    // for the text behind it.
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

// Everything shared by all handlers, guarded by the one pool mutex. Lock
// order: a handler's mutex, then this one; never the reverse.
struct MessagePoolState {
    Mutex mutex;
    MessagePool* pool = nullptr;
    int handlers = 0;
    int firstBlock = enMessageHandler::POOL_FIRST_BLOCK;
    int growth = enMessageHandler::POOL_GROWTH;
    KeptText* texts = nullptr;
};

MessagePoolState& shared()
{
    static MessagePoolState state;
    return state;
}

// Built before main so no thread races to build it.
const bool g_sharedBuilt = (shared(), true);

// The caller holds the pool mutex. The link is read before its record is freed.
void freeKeptTexts(MessagePoolState& s)
{
    while (s.texts) {
        KeptText* next = s.texts->next;
        memFree(MEM_MAIN, s.texts);
        s.texts = next;
    }
}

}  // namespace

enMessageHandler::enMessageHandler(const char* name) : Subsystem(name, false), m_head(nullptr), m_tail(nullptr)
{
    (void)g_sharedBuilt;
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    if (!s.pool) {
        s.pool = memNew(MEM_MAIN, MessagePool)(s.firstBlock, s.growth);
        s.pool->_addData(s.firstBlock);
    }
    ++s.handlers;
}

enMessageHandler::~enMessageHandler()
{
    {
        // The queue is emptied before the handler count drops, because releasing a record needs
        // the pool to exist. Taking the pool mutex inside this one follows the lock order.
        MutexLock lock(m_mutex);
        while (m_head) {
            enMessage* message = m_head;
            m_head = message->next;
            message->next = nullptr;
            s_releaseMessage(message);
        }
        m_tail = nullptr;
    }
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    if (--s.handlers == 0) {
        memDelete(MEM_MAIN, s.pool);
        s.pool = nullptr;
        freeKeptTexts(s);
    }
}

enMessage* enMessageHandler::s_allocateMessage()
{
    MessagePoolState& s = shared();
    // Locked by hand so that the mutex is released before the error is logged.
    s.mutex.lock();
    const int index = s.pool ? s.pool->alloc() : -1;
    if (index < 0) {
        s.mutex.unlock();
        logError("enMessageHandler::s_allocateMessage(): Out of messages!\f");
        return nullptr;
    }
    // Only the index and the link are set here; the caller fills in the rest. The index is what
    // s_releaseMessage later hands back to the pool.
    enMessage* message = s.pool->get(index);
    message->poolIndex = index;
    message->next = nullptr;
    s.mutex.unlock();
    return message;
}

void enMessageHandler::s_releaseMessage(enMessage* message)
{
    if (!message)
        return;
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    if (s.pool)
        s.pool->free(message->poolIndex);
}

const char* enMessageHandler::s_keepText(const char* text)
{
    if (!text)
        return nullptr;
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    // Without a pool no message can carry the text, and nothing would free it.
    if (!s.pool)
        return nullptr;
    // The search is linear and a text stays until the pool goes, so this suits a small set of
    // recurring names rather than texts built anew each time.
    for (KeptText* kept = s.texts; kept; kept = kept->next)
        if (strcmp(kept->text(), text) == 0)
            return kept->text();
    // The size includes the terminating zero, so "Menu" takes 5 bytes after the record.
    const size_t size = strlen(text) + 1;
    KeptText* kept = static_cast<KeptText*>(memAlloc(MEM_MAIN, sizeof(KeptText) + size));
    memcpy(kept->text(), text, size);
    kept->next = s.texts;
    s.texts = kept;
    return kept->text();
}

void enMessageHandler::s_setPoolSize(int firstBlock, int growth)
{
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    // Out-of-range sizes are clamped: 0 and -5 become a first block of 1 and a growth of 0. A pool
    // that already exists keeps its sizes.
    s.firstBlock = firstBlock > 0 ? firstBlock : 1;
    s.growth = growth > 0 ? growth : 0;
}

int enMessageHandler::s_poolTotal()
{
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    return s.pool ? s.pool->total() : 0;
}

int enMessageHandler::s_poolUsed()
{
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    return s.pool ? s.pool->used() : 0;
}

int enMessageHandler::s_handlerCount()
{
    MessagePoolState& s = shared();
    MutexLock lock(s.mutex);
    return s.handlers;
}

enMessage* enMessageHandler::fill(
    int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    enMessage* message = s_allocateMessage();
    if (!message)
        return nullptr;
    message->type = type;
    message->param1 = param1;
    message->param2 = param2;
    message->param3 = param3;
    message->pointer1 = pointer1;
    message->pointer2 = pointer2;
    message->param4 = param4;
    return message;
}

void enMessageHandler::postMessage(
    int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    // The record is taken and filled before the queue is locked, so the lock covers only the
    // linking. When the pool gives none, the message is dropped and the caller is not told.
    enMessage* message = fill(type, param1, param2, param3, pointer1, pointer2, param4);
    if (!message)
        return;
    MutexLock lock(m_mutex);
    if (m_tail)
        m_tail->next = message;
    else
        m_head = message;
    m_tail = message;
}

void enMessageHandler::sendMessage(
    int type, int param1, int param2, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    enMessage* message = fill(type, param1, param2, param3, pointer1, pointer2, param4);
    if (!message)
        return;
    // The queue mutex is not taken here, so this message overtakes queued ones and can be handled
    // while another thread is dispatching.
    handleMessage(message);
    s_releaseMessage(message);
}

int enMessageHandler::dispatchMessages()
{
    // Held for the whole pass: posts from this thread (also from inside
    // handleMessage) join this pass, posts from other threads wait for it.
    MutexLock lock(m_mutex);
    // The pass ends only when the queue is empty, so a handler that posts to itself for every
    // message would keep it running. Such a post locks m_mutex again on the same thread, which
    // relies on the mutex being recursive.
    while (m_head) {
        enMessage* message = m_head;
        // The message is unlinked before it is handled, and m_tail is cleared with the last one.
        // Otherwise a post from inside handleMessage would be linked behind a record about to be
        // released.
        m_head = message->next;
        if (!m_head)
            m_tail = nullptr;
        message->next = nullptr;
        handleMessage(message);
        s_releaseMessage(message);
    }
    return 1;
}

int enMessageHandler::queuedCount()
{
    // Called from another thread during a dispatch, this waits for the pass to end.
    MutexLock lock(m_mutex);
    int count = 0;
    for (enMessage* message = m_head; message; message = message->next)
        ++count;
    return count;
}
