#ifndef MUSIC_CHANNEL_H
#define MUSIC_CHANNEL_H

// A song seen as one real channel, for a system that drives a song's ticks
// itself instead of pulling its mix: start, pause, volume and stop act on
// the whole song, and each update runs one audible tick.

#include "audio/channels/aud_channelreal.h"

namespace AUD {

class MusicSong;

class ChannelMusic : public ChannelReal {
public:
    static const unsigned int FLAG_SONG = 0x10;

    explicit ChannelMusic(MusicSong* song);
    ~ChannelMusic() override { }

    AUD_RESULT start() override;
    AUD_RESULT update(int milliseconds) override;
    AUD_RESULT stop() override;
    AUD_RESULT setPaused(bool paused) override;
    AUD_RESULT setVolume(float volume) override;

    MusicSong* song() const { return mSong; }

private:
    MusicSong* mSong;
};

}  // namespace AUD

#endif
