/*
 * Keeps two process-wide function pointers through which a stream's seek or switch reaches the
 * layer that installed them, so callers here need not know that layer.
 */
#include "audio/sound/aud_streamseek.h"

#include <atomic>

namespace AUD {

namespace {
std::atomic<StreamSeekQueue> s_queue {nullptr};
std::atomic<StreamSwitchQueue> s_switchQueue {nullptr};
}  // namespace

void setStreamSeekQueue(StreamSeekQueue queue)
{
    s_queue.store(queue, std::memory_order_release);
}

AUD_RESULT queueStreamSeek(Stream* stream, unsigned int position, unsigned int unit)
{
    // Loaded once, so the null test and the call use the same pointer.
    const StreamSeekQueue queue = s_queue.load(std::memory_order_acquire);
    return queue ? queue(stream, position, unit) : AUD_ERR_UNSUPPORTED;
}

void setStreamSwitchQueue(StreamSwitchQueue queue)
{
    s_switchQueue.store(queue, std::memory_order_release);
}

AUD_RESULT queueStreamSwitch(Stream* stream)
{
    const StreamSwitchQueue queue = s_switchQueue.load(std::memory_order_acquire);
    return queue ? queue(stream) : AUD_ERR_UNSUPPORTED;
}

}  // namespace AUD
