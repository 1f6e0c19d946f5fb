// The heap report of MemoryManager, apart from the allocator's hot paths.
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// One row of the by-file table: the blocks and bytes that one file and line hold together. The
// name pointer is borrowed from a block header, not copied.
struct FileUsage {
    const char* file;
    int line;
    size_t bytes;
    int blocks;
};

// A block may carry no file name; "?" stands in, so strcasecmp() and %s get a real string.
const char* fileName(const char* file)
{
    return file ? file : "?";
}

// Orders by name without regard to case, then by line. Zero means the same source position, which
// is how addUsage() recognises a row to add to.
int compareSource(const FileUsage& a, const FileUsage& b)
{
    int byName = strcasecmp(fileName(a.file), fileName(b.file));
    return byName ? byName : a.line - b.line;
}

// The size comes as its own argument because a block on the overflow list has a flag bit in its
// size field, which the caller masks off first.
void addUsage(std::vector<FileUsage>& usage, const MemoryBlockHeader* block, size_t size)
{
    FileUsage entry {block->file, block->line, size, 1};
    for (FileUsage& u : usage) {
        // Blocks of 64 and 32 bytes from the same line end up as one row of 96 bytes and 2 blocks.
        if (compareSource(u, entry) == 0) {
            u.bytes += size;
            u.blocks++;
            return;
        }
    }
    usage.push_back(entry);
}

const char* statusWord(int status)
{
    // Indexed by the distance below MEMORY_STATUS_BAD_ALLOC, so the words must stand in descending
    // order of status value: a status one below it picks the second word.
    static const char* const kWords[] = {
        "^RBAD_ALLOC^^", "^RBAD_FREE^^", "^RLEAK^^", "^RLEAK_ALLOC^^", "^RLEAK_FREE^^", "^ROVERFLOW^^"};
    if (status <= MEMORY_STATUS_BAD_ALLOC && status >= MEMORY_STATUS_OVERFLOW)
        return kWords[MEMORY_STATUS_BAD_ALLOC - status];
    return "^WOK^^";
}

// Gives 0 for an empty list, which reportGeneral() tests before it divides.
size_t totalFree(const MemoryBlockHeader* freeList)
{
    size_t sum = 0;
    for (const MemoryBlockHeader* b = freeList; b; b = b->next)
        sum += b->size;
    return sum;
}

uintptr_t payloadAddress(const MemoryBlockHeader* block)
{
    return reinterpret_cast<uintptr_t>(block) + MemoryManager::HEADER_SIZE;
}

}  // namespace

// Prints the general heaps first, then the linear ones, then the totals. The result is 1 while a
// heap of either kind still has bytes in use.
int MemoryManager::report(int checkLeaks, int byFile)
{
    logInfo("\f");
    logInfo("^MHeap Memory:^^\f");
    for (int i = 0; i < m_heapCount; ++i) {
        if (m_heaps[i].kind != HEAP_LINEAR)
            reportGeneral(static_cast<MemoryCategory>(i), checkLeaks, byFile);
    }
    logInfo("^MHunk Memory:^^\f");
    int allocs = 0, frees = 0;
    size_t peak = 0, inUse = 0;
    for (int i = 0; i < m_heapCount; ++i) {
        const Heap& h = m_heaps[i];
        if (h.kind == HEAP_LINEAR)
            logInfo("...%s ^GPeak:^^[%zu] Size:[%zu]\f", h.name, h.peakBytes, h.bytesInUse);
        else {
            allocs += h.allocCount;
            frees += h.freeCount;
        }
        // Adds up peaks that heaps may have reached at different moments: 100 and 50 give 150,
        // even if the two were never that full together.
        peak += h.peakBytes;
        inUse += h.bytesInUse;
    }
    logInfo("^MMemory:^^ ^WTotal Memory^^ ^RAllocs^^[%d] ^BFrees:^^[%d] ^GPeak:^^[%zu] Size:[%zu]\f", allocs, frees,
        peak, inUse);
    return inUse ? 1 : 0;
}

void MemoryManager::reportGeneral(MemoryCategory category, int checkLeaks, int byFile) const
{
    const Heap& h = m_heaps[category];
    size_t largestFree = 0;
    int status = checkHeap(category, &largestFree, checkLeaks);
    // Fragmentation is the share of free bytes outside the largest free block: 1000 free with a
    // largest block of 250 gives 75.00, one single free block gives 0.
    size_t freeBytes = totalFree(h.freeList);
    // Nothing free means nothing fragmented.
    double frag = freeBytes ? (1.0 - static_cast<double>(largestFree) / static_cast<double>(freeBytes)) * 100.0 : 0.0;
    // A heap whose region holds no block at all takes every block from the
    // system by design: that overflow is its normal state, not a warning,
    // and there is no region it could overflow. Its blocks never reach the
    // used list, so one still held at the leak check is what marks a leak.
    const bool systemByDesign = h.fallback && h.capacity <= HEADER_SIZE + GRANULARITY;
    const char* word = statusWord(status);
    if (status == MEMORY_STATUS_OVERFLOW && systemByDesign)
        word = checkLeaks && h.bytesInUse ? statusWord(MEMORY_STATUS_LEAK) : "^WOK^^ (system allocator)";
    char overflow[16] = "-";
    if (!systemByDesign)
        snprintf(overflow, sizeof(overflow), "%d", h.overflowCount);
    // Largest: the largest single block the category ever took.
    logInfo("...%s ^RAllocs:^^[%d] ^BFrees:^^[%d] ^COverflow:^^[%s]^GPeak:^^[%zu] ^YLargest:^^[%zu] Size:[%zu] "
            "Frag%%:[%0.2f] %s\f",
        h.name, h.allocCount, h.freeCount, overflow, h.peakBytes, h.largestBlock, h.bytesInUse, frag, word);
    // Leaks come first: when they are listed, the by-file table is left out even if byFile is set.
    if (checkLeaks && h.bytesInUse)
        reportLeaks(h);
    else if (byFile)
        reportByFile(h);
}

void MemoryManager::reportLeaks(const Heap& h) const
{
    for (const MemoryBlockHeader* b = h.usedList; b; b = b->next)
        logInfo("......[^RLEAK^^]^G%s^^:^B%d^^  [^R%zu^^] ^B0x%08" PRIXPTR "^^\f", fileName(b->file), b->line, b->size,
            payloadAddress(b));
    // Overflow blocks keep MEMORY_BLOCK_OVERFLOW inside their size, so it is masked off before
    // printing.
    for (const MemoryBlockHeader* b = h.overflowList; b; b = b->next)
        logInfo("......[^RLEAK^^]^G%s^^:^B%d^^  [^R%zu^^] ^REXT^^ ^B0x%08" PRIXPTR "^^\f", fileName(b->file), b->line,
            b->size & ~MEMORY_BLOCK_OVERFLOW, payloadAddress(b));
}

void MemoryManager::reportByFile(const Heap& h) const
{
    std::vector<FileUsage> usage;
    int blocks = 0;
    // Walks the region block by block through physNext, which also meets blocks not in use; the
    // magic value filters those out.
    for (const MemoryBlockHeader* b = reinterpret_cast<const MemoryBlockHeader*>(h.regionStart); b; b = b->physNext) {
        if (b->magic != MEMORY_BLOCK_USED)
            continue;
        addUsage(usage, b, b->size);
        blocks++;
    }
    for (const MemoryBlockHeader* b = h.overflowList; b; b = b->next) {
        addUsage(usage, b, b->size & ~MEMORY_BLOCK_OVERFLOW);
        blocks++;
    }
    // Ascending by bytes, so the largest users end up last in the log; equal sizes fall back to
    // name and line.
    std::sort(usage.begin(), usage.end(), [](const FileUsage& a, const FileUsage& b) {
        return a.bytes != b.bytes ? a.bytes < b.bytes : compareSource(a, b) < 0;
    });
    logInfo("^OUSAGE BY FILE:^^\f");
    logIndent();
    for (const FileUsage& u : usage)
        logInfo("[^R%8zu^^][^G%d^^]^Y%s^^:^B%d^^\f", u.bytes, u.blocks, fileName(u.file), u.line);
    logUnindent();
    logInfo("^WMemory Manager Overhead^^[^R%8zu^^]\f", HEADER_SIZE * blocks);
}
