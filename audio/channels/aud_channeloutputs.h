#ifndef AUD_CHANNELOUTPUTS_H
#define AUD_CHANNELOUTPUTS_H

#include "audio/core/aud_common.h"

namespace AUD {

class ChannelReal;
class ChannelSystem;
class Output;
class OutputEmulated;
class OutputSoftware;

// The voice pools of the system's own outputs, kept in the outputs' pool
// and array fields: what their init, release and voice requests do once
// voices exist.
class ChannelOutputs {
public:
    // count emulated voices in one array behind a pool: 79 without a system,
    // 0 with no pool for a count of 0, 43 out of memory.
    static AUD_RESULT initEmulated(OutputEmulated& output, ChannelSystem* system, int count);
    // Closes the voices, then frees them, their array and the pool.
    static void releaseEmulated(OutputEmulated& output);
    // count software voices, each ticking by tickSource (the system's
    // channel-group target): the same shape as the emulated ones.
    static AUD_RESULT initSoftware(OutputSoftware& output, ChannelSystem* system, int count, void* tickSource);
    static void releaseSoftware(OutputSoftware& output);
    // Free voices from the output's pool; 10 when it has none.
    static AUD_RESULT getFreeChannel(Output& output, ChannelReal** voices, int count, int* found, bool flag);
};

}  // namespace AUD

#endif
