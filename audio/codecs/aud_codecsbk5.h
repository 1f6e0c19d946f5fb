#ifndef AUD_CODECSBK5_H
#define AUD_CODECSBK5_H

// SBK5 sound banks: one codec for every subsound, each described by a packed
// 64-bit header and optional typed chunks (channels, rate, loop, sync
// points, channel layout), names in a table of their own.

#include <cstdint>

#include "audio/codecs/aud_codecsbk_player.h"
#include "audio/codecs/aud_codecsbk_shared.h"

namespace AUD {

class CodecSBK5 {
public:
    static constexpr unsigned int PRIORITY = 250;
    static constexpr int SOUND_TYPE = CODEC_TYPE_SOUNDBANK;
    static constexpr unsigned int HEADER_BYTES = 60;
    static constexpr unsigned int LONG_HEADER_BYTES = 64;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecSBK5* of(Codec* codec) { return codecMembers<CodecSBK5>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeInternal(AUD_CODEC_STATE* state);
    static AUD_RESULT readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionInternal(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT getPositionInternal(AUD_CODEC_STATE* state, unsigned int* position, unsigned int unit);
    static AUD_RESULT soundCreateInternal(AUD_CODEC_STATE* state, int subsound, void* sound);
    static AUD_RESULT getWaveFormatInternal(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* waveformat);
    static AUD_RESULT resetCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT canPointCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker);
    static AUD_RESULT getHeaderIdCallback(AUD_CODEC_STATE* state, uint64_t* id);
    static AUD_RESULT getCodecSetupCallback(AUD_CODEC_STATE* state, int subsound, void** setup);

    // Reads the bank header (the 64-byte form rebuilt in the 60-byte layout).
    AUD_RESULT readHeader(File* file);

    unsigned char mHeader[HEADER_BYTES];
    unsigned int mHeaderSize;
    unsigned char* mBlock;  // the header block, then the name table when read
    unsigned int mBlockSize;  // of the header block alone
    unsigned int mNameSize;  // of the name table as read, 0 without one
    unsigned int* mStoredAt;  // per stored subsound: its packed header in mBlock
    int* mStoredIndex;  // per kept subsound: its stored index
    unsigned int* mSyncAt;  // per kept subsound: its sync chunk word in mBlock, or 0
    int mStored;
    int mKept;
    int mCodecMode;
    unsigned int mMode;
    SoundBankPlayer mPlayer;
    SharedBankHeader* mShared;  // the entry this bank made or joined
    unsigned int mTaken;  // bytes of mBlock: the header block and the names read
    bool mOwnsBlock;  // false while mBlock is the entry's

private:
    AUD_RESULT takeBlock(File* file, unsigned int toRead);
    AUD_RESULT walk(const int* inclusion, int inclusionCount);
    uint64_t packedOf(int kept) const;
    unsigned int dataOffset(int stored) const;
    unsigned int dataLength(int stored) const;
};

}  // namespace AUD

#endif
