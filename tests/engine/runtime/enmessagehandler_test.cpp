/*
 * Pins down how messages move from a sender to a handler and back into a shared pool. A post takes
 * a message from the pool and leaves it queued until dispatchMessages() or update() runs, while a
 * send is handled inside the call itself. The tests read the pool's counts beside what the
 * handlers recorded, so a message that leaks, arrives twice or changes places shows up. The pool
 * is static state shared by the handlers and lives from the first of them to the last, so the
 * order in which a test makes handlers and sets the pool's size matters.
 */
#include "engine/runtime/enmessagehandler.h"

#include <atomic>
#include <memory>
#include <thread>

#include "engine/platform/memorymanager.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/runtimefixture.h"

namespace {

typedef RuntimeTest MessageTest;

// Beyond 32 bits, so a narrowed field would show.
void* const FAR_POINTER = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffe12345678ull));
// Cut to 32 bits this would arrive as 0x42, so the comparison with the full value fails if param3
// loses its upper half.
const intptr_t FAR_VALUE = static_cast<intptr_t>(0x7ffd00000042ll);

TEST_F(MessageTest, PostedMessagesWaitForDispatchAndArriveInOrderWithEveryField)
{
    RecordingHandler handler;
    handler.postMessage(5, 1, 2, FAR_VALUE, FAR_POINTER, &handler, -4);
    handler.postMessage(6, -1, 0, 3, nullptr, nullptr, 0);
    handler.postMessage(0x1000, 0, 0, 0, nullptr, FAR_POINTER, 9);
    EXPECT_TRUE(handler.messages.empty()) << "a post is handled only at dispatch";
    EXPECT_EQ(3, handler.queuedCount());
    EXPECT_EQ(3, enMessageHandler::s_poolUsed());

    EXPECT_EQ(1, handler.update()) << "the update is the dispatch";
    const std::vector<SeenMessage> expected = {
        {5, 1, 2, FAR_VALUE, FAR_POINTER, &handler, -4},
        {6, -1, 0, 3, nullptr, nullptr, 0},
        {0x1000, 0, 0, 0, nullptr, FAR_POINTER, 9},
    };
    EXPECT_EQ(expected, handler.messages);
    EXPECT_EQ(0, handler.queuedCount());
    EXPECT_EQ(0, enMessageHandler::s_poolUsed()) << "dispatched messages go back to the pool";

    handler.messages.clear();
    EXPECT_EQ(1, handler.dispatchMessages());
    EXPECT_TRUE(handler.messages.empty()) << "nothing is delivered twice";
}

class SendProbe : public RecordingHandler {
public:
    void handleMessage(enMessage* message) override
    {
        // Both values are read before the base records the message, while it is still out of the
        // pool; after the call it has gone back and its fields may no longer be looked at.
        usedDuringCall = enMessageHandler::s_poolUsed();
        linkDuringCall = message->next;
        RecordingHandler::handleMessage(message);
    }
    int usedDuringCall = -1;
    // Starts as a non-null value that is no real message, so finding null later proves that
    // handleMessage() ran and saw an unlinked message.
    enMessage* linkDuringCall = reinterpret_cast<enMessage*>(1);
};

TEST_F(MessageTest, SentMessageIsHandledAtOnceAndIsBackInThePoolAfterwards)
{
    SendProbe handler;
    handler.postMessage(1, 0, 0, 0, nullptr, nullptr, 0);
    handler.sendMessage(2, 7, 8, FAR_VALUE, FAR_POINTER, nullptr, 3);
    EXPECT_EQ((std::vector<SeenMessage> {{2, 7, 8, FAR_VALUE, FAR_POINTER, nullptr, 3}}), handler.messages)
        << "the send passes the queue";
    // Two messages are out during the call: the post still waiting in the queue and the one being
    // sent. Afterwards only the post is left, which gives the count of 1 below.
    EXPECT_EQ(2, handler.usedDuringCall);
    EXPECT_EQ(nullptr, handler.linkDuringCall);
    EXPECT_EQ(1, enMessageHandler::s_poolUsed());
    EXPECT_EQ(1, handler.queuedCount());
    handler.dispatchMessages();
}

TEST_F(MessageTest, PostToSelfWhileDispatchingIsHandledInTheSamePassAfterTheQueue)
{
    RecordingHandler handler;
    // With this set, handling a message of type 10 makes the handler post one of type 11 to
    // itself. The new one joins the tail, so the order is 10, 20, 11.
    handler.echoType = 10;
    handler.postMessage(10, 1, 0, 0, nullptr, nullptr, 0);
    handler.postMessage(20, 2, 0, 0, nullptr, nullptr, 0);
    handler.dispatchMessages();
    ASSERT_EQ(3u, handler.messages.size());
    EXPECT_EQ(10, handler.messages[0].type);
    EXPECT_EQ(20, handler.messages[1].type);
    EXPECT_EQ(11, handler.messages[2].type) << "posted during the pass, handled in it";
    EXPECT_EQ(0, handler.queuedCount());
    EXPECT_EQ(0, enMessageHandler::s_poolUsed());
}

TEST_F(MessageTest, PoolLivesFromTheFirstHandlerToTheLastAndGrowsByBlocks)
{
    // Taken before the first handler exists, as the baseline that the memory in use must return to
    // once the last handler is gone.
    const size_t mainBytes = memoryManager()->counters(MEM_MAIN).bytesInUse;
    EXPECT_EQ(0, enMessageHandler::s_poolTotal());
    {
        LogCapture log;
        EXPECT_EQ(nullptr, enMessageHandler::s_allocateMessage()) << "no pool without a handler";
        EXPECT_NE(std::string::npos, log.plain.find("enMessageHandler::s_allocateMessage(): Out of messages!"));
        EXPECT_EQ(nullptr, enMessageHandler::s_keepText("Menu"));
    }
    auto first = std::make_unique<RecordingHandler>();
    EXPECT_EQ(256, enMessageHandler::s_poolTotal());
    auto second = std::make_unique<RecordingHandler>();
    EXPECT_EQ(2, enMessageHandler::s_handlerCount());
    EXPECT_EQ(256, enMessageHandler::s_poolTotal()) << "one pool for all handlers";

    // One post more than the 256 messages the pool starts with: the last one forces a growth by
    // 64, giving 256 + 64 = 320.
    for (int i = 0; i < 257; ++i)
        first->postMessage(i, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(320, enMessageHandler::s_poolTotal()) << "grown once, by 64";
    EXPECT_EQ(257, enMessageHandler::s_poolUsed());

    // A handler that goes with messages queued drops them unhandled.
    second->postMessage(1, 0, 0, 0, nullptr, nullptr, 0);
    second->postMessage(2, 0, 0, 0, nullptr, nullptr, 0);
    // The two posts had raised the count to 259. It must fall back to 257, which shows that a
    // dying handler returns its queued messages and leaves the other handler's queue alone.
    second.reset();
    EXPECT_EQ(257, enMessageHandler::s_poolUsed());

    first->dispatchMessages();
    ASSERT_EQ(257u, first->messages.size());
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(i, first->messages[i].type) << "order across the growth";
    EXPECT_EQ(0, enMessageHandler::s_poolUsed());

    const char* kept = enMessageHandler::s_keepText("Client_Menu");
    EXPECT_STREQ("Client_Menu", kept);
    EXPECT_EQ(kept, enMessageHandler::s_keepText("Client_Menu")) << "equal texts share one copy";
    // Pointers are compared here, not characters: texts that differ only in case are kept as two
    // copies.
    EXPECT_NE(kept, enMessageHandler::s_keepText("client_menu"));

    // This is the last handler, so the pool and the kept texts go with it. The pointer in kept
    // must not be read from here on.
    first.reset();
    EXPECT_EQ(0, enMessageHandler::s_poolTotal());
    EXPECT_EQ(mainBytes, memoryManager()->counters(MEM_MAIN).bytesInUse) << "pool and kept texts freed";
    RecordingHandler again;
    EXPECT_EQ(256, enMessageHandler::s_poolTotal()) << "made again for the next handler";
}

TEST_F(MessageTest, ExhaustedPoolLogsAndDropsThePostOrSendAndReusesIdsInReleaseOrder)
{
    // Two messages and no growth. This has to come before the handler is made, because the first
    // handler creates the pool.
    enMessageHandler::s_setPoolSize(2, 0);
    RecordingHandler handler;
    enMessage* a = enMessageHandler::s_allocateMessage();
    enMessage* b = enMessageHandler::s_allocateMessage();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->poolIndex, b->poolIndex);
    {
        LogCapture log;
        EXPECT_EQ(nullptr, enMessageHandler::s_allocateMessage());
        handler.postMessage(1, 0, 0, 0, nullptr, nullptr, 0);
        handler.sendMessage(2, 0, 0, 0, nullptr, nullptr, 0);
        // One line for each of the three failures: the direct allocation, the post and the send.
        EXPECT_EQ(3u, log.lines().size()) << log.plain;
        EXPECT_NE(std::string::npos, log.plain.find("enMessageHandler::s_allocateMessage(): Out of messages!"));
    }
    EXPECT_EQ(0, handler.queuedCount());
    EXPECT_TRUE(handler.messages.empty()) << "a send without a message handles nothing";

    // The ids are copied while the test still holds both messages; once released they belong to
    // the pool again.
    const int idA = a->poolIndex, idB = b->poolIndex;
    // Released in the opposite order to the allocation, so a pool that reuses the latest release
    // first would hand out idA before idB and fail below.
    enMessageHandler::s_releaseMessage(b);
    enMessageHandler::s_releaseMessage(a);
    enMessage* first = enMessageHandler::s_allocateMessage();
    enMessage* second = enMessageHandler::s_allocateMessage();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(idB, first->poolIndex) << "first released, first reused";
    EXPECT_EQ(idA, second->poolIndex);
    enMessageHandler::s_releaseMessage(first);
    enMessageHandler::s_releaseMessage(second);

    handler.postMessage(3, 0, 0, 0, nullptr, nullptr, 0);
    handler.dispatchMessages();
    EXPECT_EQ(1u, handler.messages.size()) << "released messages serve again";
}

TEST_F(MessageTest, PostsFromManyThreadsArriveOnceEachInEveryThreadsOrder)
{
    enum { THREADS = 4, PER_THREAD = 2000 };
    RecordingHandler handler;
    std::atomic<int> finished(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&handler, &finished, t] {
            // The type carries the thread's number and param1 its running count, so the receiver
            // can check each thread's order by itself. The order between threads is left open.
            for (int i = 0; i < PER_THREAD; ++i)
                handler.postMessage(t, i, 0, 0, nullptr, nullptr, 0);
            // Counted only after the thread's last post, so once the main thread reads 4 here, no
            // further post can follow.
            ++finished;
        });
    // Dispatch while the others post, as the main thread does every frame.
    while (finished < THREADS)
        handler.dispatchMessages();
    for (std::thread& thread : threads)
        thread.join();
    // Posts may have come in after the loop's last dispatch and before its check of finished, so
    // one more pass is needed to reach all 4 * 2000 = 8000 messages.
    handler.dispatchMessages();

    ASSERT_EQ(static_cast<size_t>(THREADS * PER_THREAD), handler.messages.size());
    // Holds the count expected next from each thread. If thread 2 delivered 0 and then 2, next[2]
    // would be 1 when param1 is 2, and the check fails at that message.
    int next[THREADS] = {};
    for (const SeenMessage& m : handler.messages) {
        ASSERT_TRUE(m.type >= 0 && m.type < THREADS);
        ASSERT_EQ(next[m.type], m.param1) << "thread " << m.type << " lost, doubled or reordered a message";
        ++next[m.type];
    }
    EXPECT_EQ(0, enMessageHandler::s_poolUsed());
}

}  // namespace
