/*
 * Shares loaded bank header blocks between openers through reference-counted entries, kept in one
 * linked list per bank format. The first opener gets an entry marked as loading, hands over its
 * block and clears the mark; later openers with the same key wait for that outside the lock. Lists
 * and reference counts are read and changed under the library's file lock, so an entry is freed by
 * whichever user leaves last.
 */
#include "audio/codecs/aud_codecsbk_shared.h"

#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

const unsigned int WAIT_MS = 5;

SharedBankHeader* gLists[2] = {nullptr, nullptr};

class ListLock {
public:
    ListLock() : mLock(Global::get()->fileLock())
    {
        // Without a lock object the guard does nothing, and the caller runs unguarded.
        if (mLock)
            AUD_OS_CriticalSection_Enter(mLock);
    }
    ~ListLock()
    {
        if (mLock)
            AUD_OS_CriticalSection_Leave(mLock);
    }

private:
    AUD_OS_CRITICALSECTION* mLock;
};

void freeEntry(SharedBankHeader* entry)
{
    if (entry->block)
        AUD_Free(entry->block);
    // The entry was built by placement new in AUD_Calloc memory, so destruction and freeing are
    // two separate steps.
    entry->~SharedBankHeader();
    AUD_Free(entry);
}

}  // namespace

SharedBankHeader* joinSharedBankHeader(
    SharedBankList list, const unsigned char* key, unsigned int keySize, bool shareable, bool* joined)
{
    *joined = false;
    if (keySize > sizeof(SharedBankHeader::key))
        keySize = sizeof(SharedBankHeader::key);
    SharedBankHeader* found = nullptr;
    {
        ListLock lock;
        // The walk goes on to the end even after a match, since `tail` must reach the final null
        // link for a new entry to be appended there.
        SharedBankHeader** tail = &gLists[list];
        for (; *tail; tail = &(*tail)->next)
            if (shareable && !found && (*tail)->shareable && (*tail)->keySize == keySize &&
                std::memcmp((*tail)->key, key, keySize) == 0)
                found = *tail;
        if (found) {
            // Counted before the wait, so the first opener's close cannot free it meanwhile.
            ++found->refs;
        } else {
            void* memory = AUD_Calloc(sizeof(SharedBankHeader));
            if (!memory)
                return nullptr;
            SharedBankHeader* entry = new (memory) SharedBankHeader();
            entry->next = nullptr;
            std::memcpy(entry->key, key, keySize);
            entry->keySize = keySize;
            entry->shareable = shareable;
            entry->block = nullptr;
            entry->blockSize = 0;
            entry->refs = 0;
            // Set before the entry is linked in, so a joiner cannot find it and take it for
            // finished.
            entry->loading.store(true, std::memory_order_release);
            *tail = entry;
            return entry;
        }
    }
    // Polled with the list lock released, because a failing first opener needs that lock to leave.
    // The acquire pairs with the release store, so the block and its size are visible afterwards.
    while (found->loading.load(std::memory_order_acquire))
        AUD_OS_Time_Sleep(WAIT_MS);
    *joined = true;
    return found;
}

void giveSharedBankBlock(SharedBankHeader* entry, unsigned char* block, unsigned int blockSize)
{
    entry->block = block;
    entry->blockSize = blockSize;
}

void finishSharedBankHeader(SharedBankHeader* entry)
{
    entry->loading.store(false, std::memory_order_release);
}

void leaveSharedBankHeader(SharedBankList list, SharedBankHeader* entry)
{
    ListLock lock;
    // A first opener that failed must not keep the joiners waiting.
    entry->loading.store(false, std::memory_order_release);
    // Three openers make refs 2: two departures count it down to 0 and the third frees the entry.
    if (entry->refs > 0) {
        --entry->refs;
        return;
    }
    // After a clear the entry is in no list; the search then finds nothing and the entry is still
    // freed below.
    for (SharedBankHeader** at = &gLists[list]; *at; at = &(*at)->next)
        if (*at == entry) {
            *at = entry->next;
            break;
        }
    freeEntry(entry);
}

void clearSharedBankHeaders(SharedBankList list)
{
    ListLock lock;
    // Entries still in use stay with their banks; only the list forgets them.
    gLists[list] = nullptr;
}

int sharedBankHeaderCount(SharedBankList list)
{
    ListLock lock;
    int count = 0;
    for (SharedBankHeader* e = gLists[list]; e; e = e->next)
        ++count;
    return count;
}

int sharedBankHeaderJoiners(const SharedBankHeader* entry)
{
    ListLock lock;
    return entry->refs;
}

void releaseBankBlock(SharedBankList list, SharedBankHeader*& shared, unsigned char*& block, bool ownsBlock)
{
    // The entry frees this block, so dropping the pointer first turns the free below into a no-op.
    if (!ownsBlock)
        block = nullptr;
    if (shared)
        leaveSharedBankHeader(list, shared);
    shared = nullptr;
    freeBankTable(block);
    block = nullptr;
}

void freeBankTable(void* table)
{
    if (table)
        AUD_Free(table);
}

}  // namespace AUD
