#ifndef MOD_CODEC_H
#define MOD_CODEC_H

// Four- to 32-channel Amiga modules: 31 samples, 64-row patterns of 4-byte
// notes, Amiga periods and the classic effects 0–F with the E commands.

#include "audio/codecs/music_song.h"

namespace AUD {

class MusicBytes;

class CodecMOD : public MusicSong {
public:
    static constexpr unsigned int PRIORITY = 1200;
    static constexpr int SOUND_TYPE = 11;

    explicit CodecMOD(Codec* codec) : MusicSong(codec) { mLooping = true; }

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static bool accepts(const MusicBytes& file);
    // Channel count of a signature at offset 1080; 0 when it names none.
    static int channelsOfSignature(const unsigned char signature[4]);

    AUD_RESULT load(const MusicBytes& file);
    void updateRow(bool audible) override;
    void updateTick() override;
    const char* targetUnitName() const override { return "AUD MOD Target Unit"; }
    float volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const override;

private:
    void rowEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note);
    void tickChannelEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note) override;
    void volumeSlide(MusicVirtualChannel& voice, int p);
};

}  // namespace AUD

#endif
