/*
 * Declares the S3M codec, which adds a loader and its own effect rules to MusicSong.
 * getDescriptionEx(), accepts() and load() bring a module in; the overrides supply its row, tick
 * and volume behaviour, and the private helpers serve one or other of these two halves.
 */
#ifndef S3M_CODEC_H
#define S3M_CODEC_H

// Scream-Tracker-3-style modules: up to 32 enabled channels, paragraph
// addressed samples (8 or 16 bit, mono or stereo, stored unsigned), packed
// 64-row patterns and the lettered effects A–X.

#include "audio/codecs/music_song.h"

namespace AUD {

class MusicBytes;

class CodecS3M : public MusicSong {
public:
    static constexpr unsigned int PRIORITY = 1300;
    static constexpr int SOUND_TYPE = 16;

    explicit CodecS3M(Codec* codec) : MusicSong(codec) { mFinishOnSpeedZero = false; }

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static bool accepts(const MusicBytes& file);

    // Fails if the header's tables run past the file or an allocation fails, and may leave the
    // song partly filled.
    AUD_RESULT load(const MusicBytes& file);
    void updateRow(bool audible) override;
    const char* targetUnitName() const override { return "AUD S3M Target Unit"; }
    void updateTick() override;
    float volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const override;

    // Set by load(); makes plain volume slides move on the row as well as on the ticks.
    bool mFastSlides = false;

private:
    AUD_RESULT loadSamples(const MusicBytes& file, size_t pointers, int count);
    AUD_RESULT loadPatterns(const MusicBytes& file, size_t pointers, int count, const int* map);
    void rowEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note);
    void tickChannelEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note) override;
    void volumeSlideTick(MusicChannel& c, MusicVirtualChannel& voice);
    void tremor(MusicChannel& c, MusicVirtualChannel& voice);
    void noteDelay(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note, int x);
};

}  // namespace AUD

#endif
