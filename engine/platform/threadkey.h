#pragma once

#include <pthread.h>

// A thread-local slot. A value never set for a thread reads as null.
class ThreadKey {
public:
    typedef void (*Destructor)(void* value);

    // destructor, when given, runs on a thread's non-null value as the thread ends.
    explicit ThreadKey(Destructor destructor = nullptr);
    virtual ~ThreadKey();

    ThreadKey(const ThreadKey&) = delete;
    ThreadKey& operator=(const ThreadKey&) = delete;

    void* get() const;
    void set(void* value);
    bool valid() const { return m_valid; }

private:
    pthread_key_t m_key;
    bool m_valid;
};
