#ifndef AUD_STREAMSEEK_H
#define AUD_STREAMSEEK_H

#include "audio/core/aud_common.h"

namespace AUD {

class Stream;

// Hands the seek of a non-blocking stream to the worker that opened it.
// The layer that runs the workers installs the queue when it starts one.
typedef AUD_RESULT (*StreamSeekQueue)(Stream* stream, unsigned int position, unsigned int unit);
void setStreamSeekQueue(StreamSeekQueue queue);
// AUD_ERR_UNSUPPORTED while no worker layer is installed.
AUD_RESULT queueStreamSeek(Stream* stream, unsigned int position, unsigned int unit);

// Hands a switch of a non-blocking stream to another sub-sound, or the
// start of its container's sentence, to the same worker.
typedef AUD_RESULT (*StreamSwitchQueue)(Stream* stream);
void setStreamSwitchQueue(StreamSwitchQueue queue);
AUD_RESULT queueStreamSwitch(Stream* stream);

}  // namespace AUD

#endif
