// modrender [-dls BANK] IN OUT.wav: renders a tracker module (or a MIDI
// file with the instruments of the DLS bank BANK) through the audio
// library's non-real-time WAV writer at 44.1 kHz stereo, from the start of
// the song to its end or the point where it loops.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/channels/aud_channel.h"
#include "audio/channels/aud_channeli.h"
#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"

namespace {

const int RATE = 44100;
const int FORMAT_PCM16 = 2;
const int OUTPUT_WAVWRITER_NRT = 5;
// A stream (software, loop off, length measured at open), refilled by each
// update rather than by the stream thread: this output mixes as fast as it
// is updated. Nothing is held whole, and a song of hours renders too.
const unsigned int MODE = 0x80 | 0x40 | 0x1 | 0x4000;
const unsigned int INIT_STREAM_FROM_UPDATE = 0x1;

int fail(const char* what, AUD_RESULT result)
{
    std::fprintf(stderr, "modrender: %s failed (%d)\n", what, static_cast<int>(result));
    return 1;
}

// A MIDI file has no sounds of its own: it needs an instrument bank.
bool isMidiFile(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    char magic[4] = {};
    const bool midi = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "MThd", 4) == 0;
    std::fclose(file);
    return midi;
}

// Renders IN into the system's output file; 0 or the exit status of a failure.
int render(AUD::System& system, const char* in, char* out, const char* bank, unsigned int* length)
{
    AUD_RESULT result = AUD::System_Create(&system);
    if (result != AUD_OK)
        return fail("System_Create", result);
    if ((result = system.setOutput(OUTPUT_WAVWRITER_NRT)) != AUD_OK)
        return fail("setOutput", result);
    if ((result = system.setSoftwareFormat(RATE, FORMAT_PCM16, 0, 0, 1)) != AUD_OK)
        return fail("setSoftwareFormat", result);
    if ((result = system.init(32, INIT_STREAM_FROM_UPDATE, out)) != AUD_OK)
        return fail("init", result);
    AUD::SoundI* sound = nullptr;
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.dlsname = bank;
    if ((result = system.createSound(in, MODE, bank ? &info : nullptr, &sound)) != AUD_OK)
        return fail("createSound", result);
    sound->getLength(length, AUD_TIMEUNIT_PCM);
    AUD::Channel channel;
    if ((result = system.playSound(-1, sound, false, &channel)) != AUD_OK) {
        sound->release();
        return fail("playSound", result);
    }
    // Each update mixes one block; the guard stops a stream that never ends.
    const long maxUpdates = static_cast<long>(*length / 256) + 44100;
    for (long i = 0; i < maxUpdates; ++i) {
        AUD::ChannelI* playing = nullptr;
        bool on = false;
        if (AUD::ChannelI::validate(channel.handle(), &playing) != AUD_OK || playing->isPlaying(&on) != AUD_OK || !on)
            break;
        if ((result = system.update()) != AUD_OK) {
            sound->release();
            return fail("update", result);
        }
    }
    sound->release();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* bank = nullptr;
    if (argc == 5 && std::strcmp(argv[1], "-dls") == 0) {
        bank = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: modrender [-dls BANK] IN OUT.wav\n");
        return 2;
    }
    if (!bank && isMidiFile(argv[1])) {
        std::fprintf(stderr, "modrender: %s: no DLS bank: give -dls FILE\n", argv[1]);
        return 1;
    }
    AUD::System system;
    unsigned int length = 0;
    const int status = render(system, argv[1], argv[2], bank, &length);
    // The writer finishes the file when the system goes; a failed render
    // leaves no partial file behind.
    if (system.address())
        system.release();
    if (status != 0) {
        std::remove(argv[2]);
        return status;
    }
    std::printf("%s: %u samples (%.2f s)\n", argv[1], length, length / static_cast<double>(RATE));
    return 0;
}
