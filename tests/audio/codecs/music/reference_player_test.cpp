// Song lengths against an independent player, where Debian's openmpt123 is
// installed: each module is written to a file, measured by both, and the
// durations must agree within a tick.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "audio/codecs/it_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/s3m_codec.h"
#include "audio/codecs/xm_codec.h"
#include "music_test_tools.h"

namespace {

using namespace musictest;

bool haveReference()
{
    return std::system("command -v openmpt123 >/dev/null 2>&1") == 0;
}

// Seconds the reference player gives for a file; negative when it fails.
double referenceSeconds(const Bytes& bytes, const char* extension)
{
    char pattern[] = "/tmp/music_referenceXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return -1;
    close(fd);
    const std::string path = std::string(pattern) + extension;
    std::rename(pattern, path.c_str());
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    FILE* pipe = popen(("openmpt123 --info '" + path + "' 2>/dev/null").c_str(), "r");
    double seconds = -1;
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe)) {
        int minutes = 0;
        double rest = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2)
            seconds = minutes * 60 + rest;
    }
    if (pipe)
        pclose(pipe);
    std::remove(path.c_str());
    return seconds;
}

struct Format {
    const char* extension;
    const AUD_CODEC_DESCRIPTION_EX* (*describe)();
    Bytes (*write)(const Module&);
    // The format's command for set speed, set tempo, jump, break, loop and row delay.
    int speed[2], tempo[2], jump[2], breakRow[2], loopSet[2], loopBack[2], delay[2];
};

const AUD_CODEC_DESCRIPTION_EX* mod()
{
    return AUD::CodecMOD::getDescriptionEx();
}
const AUD_CODEC_DESCRIPTION_EX* s3m()
{
    return AUD::CodecS3M::getDescriptionEx();
}
const AUD_CODEC_DESCRIPTION_EX* xm()
{
    return AUD::CodecXM::getDescriptionEx();
}
const AUD_CODEC_DESCRIPTION_EX* it()
{
    return AUD::CodecIT::getDescriptionEx();
}

TEST(ReferencePlayer, SongLengthsAgree)
{
    if (!haveReference())
        GTEST_SKIP() << "openmpt123 is not installed";
    const Format formats[] = {
        {".mod", mod, writeMOD, {0xF, 0x03}, {0xF, 0x50}, {0xB, 0}, {0xD, 0}, {0xE, 0x60}, {0xE, 0x62}, {0xE, 0xE2}},
        {".s3m", s3m, writeS3M, {1, 0x03}, {20, 0x50}, {2, 0}, {3, 0}, {19, 0xB0}, {19, 0xB2}, {19, 0xE2}},
        {".xm", xm, writeXM, {0xF, 0x03}, {0xF, 0x50}, {0xB, 0}, {0xD, 0}, {0xE, 0x60}, {0xE, 0x62}, {0xE, 0xE2}},
        {".it", it, writeIT, {1, 0x03}, {20, 0x50}, {2, 0}, {3, 0}, {19, 0xB0}, {19, 0xB2}, {19, 0xE2}},
    };
    using Edit = std::function<void(Module&, const Format&)>;
    const struct {
        const char* what;
        Edit edit;
    } songs[] = {
        {"plain, two orders", [](Module&, const Format&) {}},
        {"speed 3 on row 10",
            [](Module& m, const Format& f) {
                m.patterns[0].at(10, 0) = Cell {0, 0, -1, f.speed[0], f.speed[1]};
            }},
        {"tempo 80 on row 0",
            [](Module& m, const Format& f) {
                m.patterns[0].at(0, 1) = Cell {0, 0, -1, f.tempo[0], f.tempo[1]};
            }},
        {"break to row 16 at row 8",
            [](Module& m, const Format& f) {
                m.patterns[0].at(8, 0) = Cell {0, 0, -1, f.breakRow[0], f.breakRow[0] == 3 ? 16 : 0x16};
            }},
        {"jump back to order 0 at row 20 of order 1",
            [](Module& m, const Format& f) {
                m.patterns[1].at(20, 2) = Cell {0, 0, -1, f.jump[0], 0};
            }},
        {"loop rows 4-9 three times",
            [](Module& m, const Format& f) {
                m.patterns[0].at(4, 3) = Cell {0, 0, -1, f.loopSet[0], f.loopSet[1]};
                m.patterns[0].at(9, 3) = Cell {0, 0, -1, f.loopBack[0], f.loopBack[1]};
            }},
        {"row delay at row 2",
            [](Module& m, const Format& f) {
                m.patterns[1].at(2, 0) = Cell {0, 0, -1, f.delay[0], f.delay[1]};
            }},
    };
    for (const Format& f : formats)
        for (const auto& s : songs) {
            Module m = basicSong(2, 4, 64);
            m.patterns[0].at(0, 0) = Cell {f.write == writeIT ? 61 : 49, 1, -1, 0, 0};
            s.edit(m, f);
            const Bytes bytes = f.write(m);
            OpenSong open(f.describe(), bytes);
            ASSERT_EQ(open.result, AUD_OK) << f.extension << " " << s.what;
            // Two songs where the reference follows a tracker's quirk instead of
            // the format's rule: it plays the MOD's break target pattern from its
            // first row (xmp agrees with the break row), and it starts the pattern
            // after an XM pattern loop at the loop row, as one tracker did.
            const std::string what = s.what;
            if ((f.write == writeMOD && what.rfind("break", 0) == 0) ||
                (f.write == writeXM && what.rfind("loop", 0) == 0))
                continue;
            const double ours = open.song->mWaveFormat.lengthpcm / 44100.0;
            const double theirs = referenceSeconds(bytes, f.extension);
            EXPECT_NEAR(ours, theirs, 0.025) << f.extension << " " << s.what;
        }
}

}  // namespace
