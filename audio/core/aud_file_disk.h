/*
 * Declares a kind of File that overrides its open, close, read, seek and cancel steps and keeps a
 * single handle as its state.
 */
#ifndef AUD_FILE_DISK_H
#define AUD_FILE_DISK_H

#include <cstdio>

#include "audio/core/aud_file.h"

namespace AUD {

// A file of the local file system.
class DiskFile : public File {
public:
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

protected:
    AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) override;
    AUD_RESULT doClose() override;
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override;
    AUD_RESULT doSeek(unsigned int position) override;
    AUD_RESULT doCancel() override;

private:
    // Null until doOpen fills it and again after doClose.
    FILE* mFp = nullptr;
};

}  // namespace AUD

#endif
