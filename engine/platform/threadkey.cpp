/*
 * Wraps a pthread key; if the key could not be created, reads give null and writes do nothing.
 */
#include "engine/platform/threadkey.h"

ThreadKey::ThreadKey(Destructor destructor) : m_key(), m_valid(false)
{
    m_valid = pthread_key_create(&m_key, destructor) == 0;
}

ThreadKey::~ThreadKey()
{
    if (m_valid)
        pthread_key_delete(m_key);
}

void* ThreadKey::get() const
{
    return m_valid ? pthread_getspecific(m_key) : nullptr;
}

void ThreadKey::set(void* value)
{
    if (m_valid)
        pthread_setspecific(m_key, value);
}
