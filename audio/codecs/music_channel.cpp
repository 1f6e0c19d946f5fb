#include "audio/codecs/music_channel.h"

#include "audio/codecs/music_song.h"

namespace AUD
{

ChannelMusic::ChannelMusic(MusicSong *song) : mSong(song)
{
    mFlags |= FLAG_SONG;
}

AUD_RESULT ChannelMusic::start()
{
    mSong->play(false);
    return AUD_OK;
}

AUD_RESULT ChannelMusic::update(int)
{
    Codec *codec = mSong->mCodec;
    if (mSong->mGroupPaused || !codec || !codec->mDescription.update)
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
    mSong->mGroupPaused = paused;
    for (int i = 0; i < mSong->mNumChannels; ++i)
    {
        MusicVirtualChannel *voice = mSong->mChannels[i].voice;
        if (voice && voice->real)
            voice->real->setPaused(paused);
    }
    return AUD_OK;
}

AUD_RESULT ChannelMusic::setVolume(float volume)
{
    mSong->mGroupVolume = volume;
    return AUD_OK;
}

} // namespace AUD
