/*
 * Hands the calls a real channel receives to the MusicSong it was built on, which it points to but
 * does not own. Pausing and volume go through the song's channel group when there is one. Ticks
 * come from the codec's own update callback, so the song's sequencer advances only while update()
 * keeps being called.
 */
#include "audio/codecs/music_channel.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/music_song.h"

namespace AUD {

ChannelMusic::ChannelMusic(MusicSong* song) : mSong(song)
{
    mFlags |= FLAG_SONG;
}

AUD_RESULT ChannelMusic::start()
{
    // Passing false rewinds the song but keeps the channel volumes already set, which play(true)
    // would reset to 1.
    mSong->play(false);
    return AUD_OK;
}

AUD_RESULT ChannelMusic::update(int)
{
    Codec* codec = mSong->mCodec;
    bool paused = false;
    // While the group is paused no tick runs, so the song holds its row instead of advancing
    // unheard.
    if (mSong->mGroup)
        mSong->mGroup->getPaused(&paused);
    if (paused || !codec || !codec->mDescription.update)
        return AUD_OK;
    return codec->mDescription.update(&codec->mState);
}

AUD_RESULT ChannelMusic::stop()
{
    mSong->stop();
    return AUD_OK;
}

AUD_RESULT ChannelMusic::setPaused(bool paused)
{
    if (mSong->mGroup)
        mSong->mGroup->setPaused(paused, true);
    for (int i = 0; i < mSong->mNumChannels; ++i) {
        MusicVirtualChannel* voice = mSong->mChannels[i].voice;
        if (voice && voice->real)
            voice->channel->setPaused(paused);
    }
    return AUD_OK;
}

AUD_RESULT ChannelMusic::setVolume(float volume)
{
    return mSong->mGroup ? mSong->mGroup->setVolume(volume) : AUD_OK;
}

}  // namespace AUD
