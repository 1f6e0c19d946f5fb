#ifndef AUD_STREAMSEEK_H
#define AUD_STREAMSEEK_H

#include "audio/core/aud_common.h"

namespace AUD
{

class Stream;

// Hands the seek of a non-blocking stream to the worker that opened it.
// The layer that runs the workers installs the queue when it starts one.
typedef AUD_RESULT (*StreamSeekQueue)(Stream *stream, unsigned int position, unsigned int unit);
void setStreamSeekQueue(StreamSeekQueue queue);
// AUD_ERR_UNSUPPORTED while no worker layer is installed.
AUD_RESULT queueStreamSeek(Stream *stream, unsigned int position, unsigned int unit);

} // namespace AUD

#endif
