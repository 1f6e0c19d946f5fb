#ifndef AUD_CODECSBK_H
#define AUD_CODECSBK_H

// SBK4 sound banks: a 48-byte header, a block of subsound headers (full
// 80-byte ones, or compact 8-byte ones after the first) and the subsounds'
// data, each PCM, float, IMA ADPCM or MPEG, padded to 32 bytes.

#include <cstdint>

#include "audio/codecs/aud_codecsbk_player.h"
#include "audio/codecs/aud_codecsbk_shared.h"

namespace AUD {

class CodecSBK {
public:
    static constexpr unsigned int PRIORITY = 300;
    static constexpr int SOUND_TYPE = CODEC_TYPE_SOUNDBANK;
    static constexpr unsigned int HEADER_BYTES = 48;
    static constexpr unsigned int FULL_HEADER_BYTES = 80;
    static constexpr unsigned int COMPACT_HEADER_BYTES = 8;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecSBK* of(Codec* codec) { return codecMembers<CodecSBK>(codec); }

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeInternal(AUD_CODEC_STATE* state);
    static AUD_RESULT readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionInternal(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT getPositionCallback(AUD_CODEC_STATE* state, unsigned int* position, unsigned int unit);
    static AUD_RESULT soundCreateInternal(AUD_CODEC_STATE* state, int subsound, void* sound);
    static AUD_RESULT getWaveFormatInternal(AUD_CODEC_STATE* state, int index, AUD_CODEC_WAVEFORMAT* waveformat);
    static AUD_RESULT resetCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT canPointCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker);
    static AUD_RESULT getHeaderIdCallback(AUD_CODEC_STATE* state, uint64_t* id);

    unsigned char mHeader[HEADER_BYTES];
    unsigned char* mBlock;  // the subsound-header block as read
    unsigned int mBlockSize;
    unsigned int* mHeaderAt;  // per kept subsound: its header in mBlock
    unsigned int* mDataAt;  // per kept subsound: its data in the file
    unsigned int* mSyncAt;  // per kept subsound: its SYNC block in mBlock, or 0
    int mKept;
    bool mCompact;
    unsigned int mBankMode;
    unsigned int mMode;
    SoundBankPlayer mPlayer;
    SharedBankHeader* mShared;  // the entry this bank made or joined
    bool mOwnsBlock;  // false while mBlock is the entry's

private:
    AUD_RESULT takeBlock(File* file, unsigned int version);
    AUD_RESULT walk(
        Codec* codec, const int* inclusion, int inclusionCount, unsigned int dataStart, unsigned int fileSize);
    unsigned int modeOf(int index) const;
    unsigned int dataLength(int index) const;
};

}  // namespace AUD

#endif
