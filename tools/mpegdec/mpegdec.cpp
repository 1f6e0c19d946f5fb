// mpegdec IN.mp3 OUT.wav: decodes an MPEG audio file (layer II or III) to a
// 16-bit PCM WAV file with the audio library's decoder, frame by frame.
#include <cstdio>
#include <vector>

#include "audio/codecs/aud_mpeg_framewalker.h"

namespace {

bool readFile(const char* path, std::vector<uint8_t>* data)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    // One read of the known size; a stream that cannot tell its size is read in pieces.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0)
            data->reserve(static_cast<size_t>(size));
        std::rewind(f);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data->insert(data->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// Writes the WAV header first with the sizes left open, the PCM as it comes,
// and the sizes at the end.
class WavWriter : public AUD::MPEGFrameWalker::Sink {
public:
    explicit WavWriter(FILE* f) : file_(f) { }

    void onFormat(int frequency, int channels) override
    {
        rate_ = static_cast<uint32_t>(frequency);
        channels_ = static_cast<uint32_t>(channels);
        writeHeader();
    }

    void onFrame(const int16_t* pcm, size_t samples) override
    {
        const size_t bytes = samples * 2;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The samples are already in the file's byte order.
        ok_ = ok_ && std::fwrite(pcm, 1, bytes, file_) == bytes;
#else
        bytes_.resize(bytes);
        for (size_t i = 0; i < samples; ++i)
            put16(&bytes_[2 * i], static_cast<uint16_t>(pcm[i]));
        ok_ = ok_ && std::fwrite(bytes_.data(), 1, bytes, file_) == bytes;
#endif
        dataBytes_ += static_cast<uint32_t>(bytes);
    }

    bool finish()
    {
        ok_ = ok_ && std::fseek(file_, 0, SEEK_SET) == 0;
        writeHeader();
        return ok_;
    }

private:
    void writeHeader()
    {
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        put32(h + 4, 36 + dataBytes_);
        put32(h + 16, 16);
        put16(h + 20, 1);
        put16(h + 22, channels_);
        put32(h + 24, rate_);
        put32(h + 28, rate_ * channels_ * 2);
        put16(h + 32, channels_ * 2);
        put16(h + 34, 16);
        h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
        put32(h + 40, dataBytes_);
        ok_ = ok_ && std::fwrite(h, 1, sizeof(h), file_) == sizeof(h);
    }

    FILE* file_;
    uint32_t rate_ = 0;
    uint32_t channels_ = 0;
    uint32_t dataBytes_ = 0;
    bool ok_ = true;
    std::vector<uint8_t> bytes_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mpegdec IN.mp3 OUT.wav\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!readFile(argv[1], &data)) {
        std::fprintf(stderr, "mpegdec: cannot read %s\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "mpegdec: cannot write %s\n", argv[2]);
        return 1;
    }
    // Large writes: a frame is 4608 bytes, more than stdio's default buffer.
    static char outBuffer[1 << 18];
    std::setvbuf(out, outBuffer, _IOFBF, sizeof(outBuffer));
    WavWriter wav(out);
    int failed = 0;
    const bool found = AUD::MPEGFrameWalker::decode(data.data(), data.size(), &wav, &failed);
    const bool written = found && wav.finish();
    if (std::fclose(out) != 0 || (found && !written)) {
        std::fprintf(stderr, "mpegdec: cannot write %s\n", argv[2]);
        return 1;
    }
    if (!found) {
        std::fprintf(stderr, "mpegdec: no MPEG audio frame in %s\n", argv[1]);
        return 1;
    }
    if (failed)
        std::fprintf(stderr, "mpegdec: %d damaged frames skipped\n", failed);
    return 0;
}
