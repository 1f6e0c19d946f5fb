#ifndef AUD_SHAREDBUFFER_H
#define AUD_SHAREDBUFFER_H

namespace AUD {

// A reference-counted scratch buffer from the pool. No lock: its owner uses
// it under its own lock.
class SharedBuffer {
public:
    // The existing buffer when in use (its size is not re-checked), else a
    // fresh one of `size` bytes.
    void* acquire(unsigned int size, const char* file, int line);
    void release();
    int users() const { return mUsers; }

private:
    void* mBuffer = nullptr;
    int mUsers = 0;
};

}  // namespace AUD

#endif
