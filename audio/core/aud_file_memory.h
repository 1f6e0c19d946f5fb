#ifndef AUD_FILE_MEMORY_H
#define AUD_FILE_MEMORY_H

#include "audio/core/aud_file.h"

namespace AUD {

// A block of the caller's memory; the "name" given to open is its address
// and the length its size.
class MemoryFile : public File {
public:
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

protected:
    AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) override;
    AUD_RESULT doClose() override { return AUD_OK; }
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override;
    AUD_RESULT doSeek(unsigned int position) override;

private:
    const unsigned char* mMemory = nullptr;
    unsigned int mPos = 0;
};

}  // namespace AUD

#endif
