#ifndef AUD_FILE_NULL_H
#define AUD_FILE_NULL_H

#include "audio/core/aud_file.h"

namespace AUD {

// A source with a length and no data, for sounds the caller fills itself:
// reads count bytes without writing them.
class NullFile : public File {
public:
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

protected:
    AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) override;
    AUD_RESULT doClose() override { return AUD_OK; }
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override;
    AUD_RESULT doSeek(unsigned int position) override;

private:
    unsigned int mPos = 0;
};

}  // namespace AUD

#endif
