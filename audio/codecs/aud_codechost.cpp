/*
 * Holds the process-wide host table pointer; release and acquire ordering let readers see its
 * contents complete.
 */
#include "audio/codecs/aud_codechost.h"

#include <atomic>

namespace AUD {

namespace {
std::atomic<const CodecHost*> gHost {nullptr};
}

void CodecHost_Set(const CodecHost* host)
{
    gHost.store(host, std::memory_order_release);
}

const CodecHost* CodecHost_Get()
{
    return gHost.load(std::memory_order_acquire);
}

}  // namespace AUD
