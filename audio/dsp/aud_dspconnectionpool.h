#ifndef AUD_DSPCONNECTIONPOOL_H
#define AUD_DSPCONNECTIONPOOL_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"
#include "audio/core/aud_memoryreporter.h"

namespace AUD {

class DSPConnectionI;
class DSPSystem;

// The system's connections, grown in blocks and never shrunk, so that graph
// edits on the mixer thread allocate nothing per connection.
class DSPConnectionPool : public MemoryReporter {
public:
    static constexpr int MAX_BLOCKS = 128;

    DSPConnectionPool() = default;
    ~DSPConnectionPool() override;
    DSPConnectionPool(const DSPConnectionPool&) = delete;
    DSPConnectionPool& operator=(const DSPConnectionPool&) = delete;

    AUD_RESULT init(DSPSystem* system, int count, int rows, int columns);
    void close();
    // The connection keeps whatever levels it last had.
    AUD_RESULT alloc(DSPConnectionI** connection, bool protect);
    AUD_RESULT free(DSPConnectionI* connection, bool protect);
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    int getConnectionsPerBlock() const { return mPerBlock; }
    int getBlockCount() const;
    // Connections taken and not yet given back.
    int getUsedCount() const;

private:
    struct Block {
        DSPConnectionI* connections = nullptr;
        LinkedListNode* nodes = nullptr;
        void* levels = nullptr;
    };

    DSPSystem* mSystem = nullptr;
    Block mBlocks[MAX_BLOCKS];
    int mPerBlock = 0;
    int mRows = 0;
    int mColumns = 0;
    LinkedListNode mUsedHead;
    LinkedListNode mFreeHead;

    AUD_RESULT addBlock(Block& block);
    unsigned int levelBytes() const;
};

}  // namespace AUD

#endif
