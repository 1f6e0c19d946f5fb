/*
 * Checks through the process's memory map and its captured stderr when FFmpeg gets loaded and how
 * often its absence is reported. The parent test makes a short AAC file, then runs this same
 * executable twice through the shell, filtered to the child test, with the file and the mode
 * passed in environment variables. The child looks at its mapped libraries before and after
 * opening the file; the parent judges it by exit status and by counting messages in its stderr.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "tests/audio/codecs/banks/scratch_dir.h"

// FFmpeg is loaded when the first file reaches the platform's decoder, not
// at start-up; without it, the Audio Queue codec says once that it cannot
// open files and leaves them to the next codec. Each case runs in a process
// of its own, so that nothing loaded FFmpeg before it.

namespace {

// Matches any part of the map text, so a name without its version suffix is enough. If the maps
// cannot be read, the answer is false.
bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(library) != std::string::npos;
}

// Returns the second open's result only. Opening twice in one process is what lets the parent tell
// a message given once from one given per file.
AUD_RESULT openTwice(const char* path)
{
    AUD::System system;
    EXPECT_EQ(AUD::System_Create(&system), AUD_OK);
    EXPECT_EQ(system.setOutput(4), AUD_OK);
    EXPECT_EQ(system.init(16, 0, nullptr), AUD_OK);
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < 2; ++i) {
        AUD::SoundI* sound = nullptr;
        result = system.createSound(path, 0x100 | 0x40, nullptr, &sound);
        if (sound)
            sound->release();
    }
    system.release();
    return result;
}

// The child's half: what it checks depends on how the parent started it.
TEST(AudioQueueLoadingChild, Run)
{
    const char* file = std::getenv("AUDIOQUEUE_CHILD_FILE");
    if (!file)
        GTEST_SKIP() << "started by AudioQueueLoading only";
    const bool missing = std::getenv("AUDIOQUEUE_CHILD_MISSING") != nullptr;
    EXPECT_FALSE(mapped("libavformat")) << "not at start-up";
    EXPECT_EQ(openTwice(file), missing ? AUD_ERR_FORMAT : AUD_OK);
    EXPECT_EQ(mapped("libavformat"), !missing) << "loaded by the first file";
}

struct Child {
    int status;
    std::string errors;
};

// With missing set, the shim is preloaded into the child alone; verify_asan_link_order=0 lets an
// AddressSanitizer build start although another library precedes its runtime.
Child runChild(const std::string& file, bool missing)
{
    const std::string err = scratchdir::path(missing ? "missing.err" : "loads.err");
    std::string line = "AUDIOQUEUE_CHILD_FILE='" + file + "' ";
    if (missing)
        line += std::string("AUDIOQUEUE_CHILD_MISSING=1 LD_PRELOAD='") + NO_FFMPEG_SHIM +
            "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
    // The parent's pid is written out because /proc/self would name the shell's own process here.
    // The child's stdout is dropped, so its failed expectations show only in the status.
    line += "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=AudioQueueLoadingChild.Run > /dev/null 2> '" +
        err + "'";
    Child child;
    child.status = std::system(line.c_str());
    std::ifstream in(err);
    child.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return child;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(AudioQueueLoading, FfmpegLoadsWithTheFirstFileAndIsMissedOnce)
{
    const std::string m4a = scratchdir::path("tone.m4a");
    const std::string make = "ffmpeg -y -v quiet -f lavfi -i sine=frequency=440:duration=0.2 -c:a aac '" + m4a + "'";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no ffmpeg to make the file";

    const Child loads = runChild(m4a, false);
    EXPECT_EQ(loads.status, 0) << loads.errors;
    EXPECT_EQ(count(loads.errors, "cannot open audio files"), 0) << loads.errors;

    const Child missing = runChild(m4a, true);
    EXPECT_EQ(missing.status, 0) << missing.errors;
    EXPECT_EQ(count(missing.errors, "AUD: AUD Audio Queue Codec: cannot open audio files: "), 1) << missing.errors;
    EXPECT_EQ(count(missing.errors, "libavutil.so"), 1) << "names what is missing: " << missing.errors;
}

}  // namespace
