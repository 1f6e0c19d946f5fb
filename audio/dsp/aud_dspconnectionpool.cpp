/*
 * Hands out connections from equally sized blocks, each holding the connections, their list nodes
 * and one run of level storage. A connection's pool node sits on either the free list or the used
 * list, and alloc and free move it between them. When the free list runs dry, alloc fills a spare
 * block slot. init must succeed before alloc works, and close invalidates every connection handed
 * out.
 */
#include "audio/dsp/aud_dspconnectionpool.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_description.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <new>

namespace AUD {

DSPConnectionPool::~DSPConnectionPool()
{
    close();
}

// Rows are raised to at least 2 and columns to at least mRows. With 1 row, 1 column and 128
// connections that makes 128 * 2 * 1 * 3 = 768 levels.
unsigned int DSPConnectionPool::levelBytes() const
{
    const int rows = std::max(mRows, 2);
    const int columns = std::max(mRows, mColumns);
    return static_cast<unsigned int>(mPerBlock) * rows * columns * 3 * sizeof(DSPLevel);
}

AUD_RESULT DSPConnectionPool::init(DSPSystem* system, int count, int rows, int columns)
{
    if (count < 0 || rows <= 0 || rows > DSPConnectionI::MAX_ROWS || columns > DSPConnectionI::MAX_COLUMNS)
        return AUD_ERR_INVALID_PARAM;
    // The old blocks are walked using mPerBlock, so they must be closed before that size changes.
    close();
    // Always lands above count on a multiple of 128: 0 and 100 give 128, while 128 gives 256.
    mPerBlock = (count / 128 + 1) * 128;
    mRows = rows;
    mColumns = columns;
    const AUD_RESULT result = addBlock(mBlocks[0]);
    if (result != AUD_OK)
        return result;
    // Set only once the first block exists, because alloc takes a null mSystem to mean the pool is
    // not ready.
    mSystem = system;
    return AUD_OK;
}

AUD_RESULT DSPConnectionPool::addBlock(Block& block)
{
    void* connections = AUD_Alloc(static_cast<unsigned int>(sizeof(DSPConnectionI) * mPerBlock));
    void* nodes = AUD_Alloc(static_cast<unsigned int>(sizeof(LinkedListNode) * mPerBlock));
    void* levels = AUD_Alloc(levelBytes());
    // The block is filled in only when all three allocations succeed; until then its null
    // connections pointer still marks the slot as spare.
    if (!connections || !nodes || !levels) {
        AUD_Free(connections);
        AUD_Free(nodes);
        AUD_Free(levels);
        return AUD_ERR_MEMORY;
    }
    block.connections = static_cast<DSPConnectionI*>(connections);
    block.nodes = static_cast<LinkedListNode*>(nodes);
    block.levels = levels;
    DSPLevel* cursor = static_cast<DSPLevel*>(levels);
    for (int i = 0; i < mPerBlock; ++i) {
        DSPConnectionI* connection = new (&block.connections[i]) DSPConnectionI();
        connection->init(cursor, mRows, mColumns);
        LinkedListNode* node = new (&block.nodes[i]) LinkedListNode();
        node->owner = connection;
        connection->mPoolNode = node;
        node->addBefore(&mFreeHead);
    }
    return AUD_OK;
}

void DSPConnectionPool::close()
{
    for (Block& block : mBlocks) {
        if (!block.connections)
            continue;
        for (int i = 0; i < mPerBlock; ++i) {
            // Each node leaves whichever list holds it before its memory is released.
            block.nodes[i].removeNode();
            block.connections[i].~DSPConnectionI();
        }
        AUD_Free(block.connections);
        AUD_Free(block.nodes);
        AUD_Free(block.levels);
        block = Block();
    }
    mUsedHead.initNode();
    mFreeHead.initNode();
    mSystem = nullptr;
}

int DSPConnectionPool::getBlockCount() const
{
    return static_cast<int>(std::count_if(mBlocks, mBlocks + MAX_BLOCKS, [](const Block& b) { return b.connections; }));
}

int DSPConnectionPool::getUsedCount() const
{
    int count = 0;
    for (const LinkedListNode* n = mUsedHead.next; n != &mUsedHead; n = n->next)
        ++count;
    return count;
}

AUD_RESULT DSPConnectionPool::alloc(DSPConnectionI** connection, bool protect)
{
    if (!mSystem)
        return AUD_ERR_UNINITIALIZED;
    if (!connection)
        return AUD_ERR_INVALID_PARAM;
    DSPRequestLock lock(mSystem, protect);
    // Growth happens under the request lock and fails once all MAX_BLOCKS slots are in use.
    if (mFreeHead.isEmpty()) {
        Block* spare = std::find_if(mBlocks, mBlocks + MAX_BLOCKS, [](const Block& b) { return !b.connections; });
        if (spare == mBlocks + MAX_BLOCKS)
            return AUD_ERR_INTERNAL;
        const AUD_RESULT result = addBlock(*spare);
        if (result != AUD_OK)
            return result;
    }
    LinkedListNode* node = mFreeHead.next;
    DSPConnectionI* taken = static_cast<DSPConnectionI*>(node->owner);
    // free() cleared these owners, and graph walks such as DSPFilter::pullInputs get from a list
    // node to its connection through them.
    taken->mInputNode.owner = taken;
    taken->mOutputNode.owner = taken;
    node->removeNode();
    node->addAfter(&mUsedHead);
    *connection = taken;
    return AUD_OK;
}

AUD_RESULT DSPConnectionPool::free(DSPConnectionI* connection, bool protect)
{
    if (!connection)
        return AUD_ERR_INVALID_PARAM;
    DSPRequestLock lock(mSystem, protect);
    connection->mInputNode.removeNode();
    connection->mOutputNode.removeNode();
    connection->mInputNode.owner = nullptr;
    connection->mOutputNode.owner = nullptr;
    connection->mInputUnit = nullptr;
    connection->mOutputUnit = nullptr;
    connection->mPoolNode->removeNode();
    // Goes to the front of the free list, where alloc takes from, so the connection freed last is
    // reused first.
    connection->mPoolNode->addAfter(&mFreeHead);
    return AUD_OK;
}

AUD_RESULT DSPConnectionPool::getMemoryUsedImpl(MemoryTracker* tracker)
{
    for (const Block& block : mBlocks) {
        if (!block.connections)
            continue;
        MemoryTracker::add(tracker, 0, DSP_MEMORY_CONNECTIONS,
            static_cast<unsigned int>((sizeof(DSPConnectionI) + sizeof(LinkedListNode)) * mPerBlock) + levelBytes());
    }
    return AUD_OK;
}

}  // namespace AUD
