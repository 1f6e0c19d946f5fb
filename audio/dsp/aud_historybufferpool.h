#ifndef AUD_HISTORYBUFFERPOOL_H
#define AUD_HISTORYBUFFERPOOL_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_memoryreporter.h"

namespace AUD {

// Fixed 64 KiB blocks for the filter units' history rings; a run of blocks
// holds one ring. A full pool falls back to ordinary memory.
class HistoryBufferPool : public MemoryReporter {
public:
    static constexpr unsigned int BLOCK_BYTES = 65536;
    static constexpr int RING_FRAMES = 16384;

    HistoryBufferPool() = default;
    ~HistoryBufferPool() override;
    HistoryBufferPool(const HistoryBufferPool&) = delete;
    HistoryBufferPool& operator=(const HistoryBufferPool&) = delete;

    AUD_RESULT init(int count, int channels);
    void close();
    AUD_RESULT alloc(float** buffer, int blocks);
    AUD_RESULT free(float* buffer);
    bool owns(const void* buffer) const;
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    int getBlockCount() const { return mBlockCount; }

private:
    struct Entry {
        int run;  // length of the run this block starts or belongs to; 0 = free
        char* address;
    };

    int mBlockCount = 0;
    Entry* mTable = nullptr;
    void* mMemory = nullptr;
};

}  // namespace AUD

#endif
