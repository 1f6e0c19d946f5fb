#ifndef AUD_CODECSBK_SHARED_H
#define AUD_CODECSBK_SHARED_H

// Header blocks of sound banks that are open more than once at a time:
// the first opener reads and checks the block, later openers of the same
// bank (same header, hash not zero) wait until it is done and share it. One
// process-wide list per bank format, guarded by the library's global lock.

#include <atomic>

namespace AUD {

enum SharedBankList { SHARED_SBK4 = 0, SHARED_SBK5 = 1 };

struct SharedBankHeader {
    SharedBankHeader* next;
    unsigned char key[60];
    unsigned int keySize;
    bool shareable;  // a non-zero hash: later openers may join
    unsigned char* block;  // owned by the entry once given
    unsigned int blockSize;
    int refs;  // openers beyond the first
    std::atomic<bool> loading;
};

// Finds the bank's entry or appends a new one (loading). A joined entry is
// returned once its first opener has finished loading; `*joined` tells which.
// Null only without memory.
SharedBankHeader* joinSharedBankHeader(
    SharedBankList list, const unsigned char* key, unsigned int keySize, bool shareable, bool* joined);
// The first opener hands its block over; the entry frees it with itself.
void giveSharedBankBlock(SharedBankHeader* entry, unsigned char* block, unsigned int blockSize);
void finishSharedBankHeader(SharedBankHeader* entry);
// Drops one user; the last one frees the entry and its block.
void leaveSharedBankHeader(SharedBankList list, SharedBankHeader* entry);
// What a closing bank held: it leaves its entry, frees its header block
// unless the entry holds it, and frees its per-subsound tables; each pointer
// is left null.
void releaseBankBlock(SharedBankList list, SharedBankHeader*& shared, unsigned char*& block, bool ownsBlock);
void freeBankTable(void* table);
template <class... Tables>
void releaseBankHeader(
    SharedBankList list, SharedBankHeader*& shared, unsigned char*& block, bool ownsBlock, Tables*&... tables)
{
    releaseBankBlock(list, shared, block, ownsBlock);
    ((freeBankTable(tables), tables = nullptr), ...);
}
// Empties a list (when the codecs are registered anew).
void clearSharedBankHeaders(SharedBankList list);
int sharedBankHeaderCount(SharedBankList list);
// The openers that joined the entry and have not left it.
int sharedBankHeaderJoiners(const SharedBankHeader* entry);

}  // namespace AUD

#endif
