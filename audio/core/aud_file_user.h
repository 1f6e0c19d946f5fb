#ifndef AUD_FILE_USER_H
#define AUD_FILE_USER_H

#include "audio/core/aud_file.h"

namespace AUD {

// A file read through host callbacks: the sound's own, each falling back to
// the system's (setFileSystem) when absent.
class UserFile : public File {
public:
    void setCallbacks(const AUD_FILE_CALLBACKS* own, const AUD_FILE_CALLBACKS* system);
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

protected:
    AUD_RESULT doOpen(const void* name, unsigned int* sourceSize) override;
    AUD_RESULT doClose() override;
    AUD_RESULT doRead(void* buffer, unsigned int size, unsigned int* bytesRead) override;
    AUD_RESULT doSeek(unsigned int position) override;
    AUD_RESULT doCancel() override;
    AUD_RESULT doReadAsync(FileReadRequest* request) override;

private:
    AUD_FILE_CALLBACKS mOwn;
    AUD_FILE_CALLBACKS mSystem;
    // The host's handle is given back once: a sample closes its file after
    // loading and the sound's release closes it again.
    bool mHostOpen = false;

    template <typename T> T pick(T AUD_FILE_CALLBACKS::*member) const
    {
        return mOwn.*member ? mOwn.*member : mSystem.*member;
    }
};

}  // namespace AUD

#endif
