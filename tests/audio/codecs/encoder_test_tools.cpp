/*
 * Makes sine tones, encodes them in memory as Ogg Vorbis or FLAC, and measures the loudness of one
 * channel in decoded samples. Samples are interleaved throughout, and a trailing partial frame is
 * not encoded. The Vorbis path appends finished pages in order, while the FLAC path writes through
 * callbacks into a buffer with a movable position, because the encoder goes back to complete its
 * header. Both encoders return empty bytes when the library refuses the settings.
 */
#include "encoder_test_tools.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace codectest {

// Channel c carries 220 + 110 * c Hz, reckoned at a rate of 22050, so channels can be told apart
// by pitch and by amplitude. `amplitudes` needs an entry for each channel; 1.0 at 16 bits peaks at
// 32767.
std::vector<int32_t> tones(int channels, size_t frames, int bits, const std::vector<double>& amplitudes)
{
    std::vector<int32_t> pcm(frames * static_cast<size_t>(channels));
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double phase = 2.0 * M_PI * (220.0 + 110.0 * c) * static_cast<double>(i) / 22050.0;
            pcm[i * channels + c] = static_cast<int32_t>(std::lround(amplitudes[c] * full * std::sin(phase)));
        }
    return pcm;
}

namespace {

// A page only points into the Ogg stream's own memory, so both parts are copied out before the
// next call on that stream.
void appendPage(Bytes* out, const ogg_page& page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

Bytes encodeVorbis(
    int channels, int rate, const std::vector<int32_t>& pcm16, const std::vector<std::string>& comments, int serial)
{
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments)
        vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Flushing here closes the header pages, so that audio starts on a fresh page as Vorbis in Ogg
    // requires.
    while (ogg_stream_flush(&os, &page))
        appendPage(&out, page);

    const size_t frames = pcm16.size() / static_cast<size_t>(channels);
    const size_t piece = 1024;
    // The last round writes nothing, which marks the end of the stream.
    for (size_t at = 0;; at += piece) {
        // 2500 frames give rounds of 1024, 1024, 452 and then 0; empty input goes straight to the
        // closing round.
        const size_t n = at < frames ? std::min(piece, frames - at) : 0;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = static_cast<float>(pcm16[(at + i) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here because the bitrate manager collects the block and hands
            // packets out below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // A page per packet, so even a short or quiet stream has many
                // pages, as the decoder's seeking and chaining expect.
                while (ogg_stream_flush(&os, &page))
                    appendPage(&out, page);
            }
        }
        if (n == 0)
            break;
    }
    while (ogg_stream_flush(&os, &page))
        appendPage(&out, page);
    // The encoder state refers to `vi`, so the info is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

struct FlacSink {
    Bytes bytes;
    size_t position = 0;
};

// Writes at the current position and grows the buffer only past its end. Rewriting 34 bytes near
// the start of a 1000-byte stream therefore leaves its size and the rest unchanged.
FLAC__StreamEncoderWriteStatus flacWrite(
    const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t, void* client)
{
    FlacSink* sink = static_cast<FlacSink*>(client);
    if (sink->position + bytes > sink->bytes.size())
        sink->bytes.resize(sink->position + bytes);
    std::memcpy(sink->bytes.data() + sink->position, buffer, bytes);
    sink->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus flacSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    static_cast<FlacSink*>(client)->position = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus flacTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FlacSink*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

Bytes encodeFlac(int channels, int rate, int bits, const std::vector<int32_t>& pcm, unsigned int blockSize,
    const std::vector<std::string>& comments)
{
    FlacSink sink;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    // Lifts the limits of the streamable subset, so tests can ask for block sizes outside it.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<uint32_t>(bits));
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate));
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_blocksize(encoder, blockSize);
    FLAC__StreamMetadata* tags = nullptr;
    if (!comments.empty()) {
        tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& c : comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(c.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(c.c_str()));
            // `true` makes the library copy the text, so the entry may borrow the string's memory
            // and the const cast changes nothing.
            FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, true);
        }
        FLAC__stream_encoder_set_metadata(encoder, &tags, 1);
    }
    Bytes out;
    if (FLAC__stream_encoder_init_stream(encoder, flacWrite, flacSeek, flacTell, nullptr, &sink) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const size_t frames = pcm.size() / static_cast<size_t>(channels);
        // The count is in frames, not single samples. Finishing writes the last block and
        // completes the header, so the bytes are taken only after it succeeds.
        if (FLAC__stream_encoder_process_interleaved(encoder, pcm.data(), static_cast<uint32_t>(frames)) &&
            FLAC__stream_encoder_finish(encoder))
            out = sink.bytes;
    }
    // The encoder keeps pointers to the metadata and the sink, so it goes before `tags` while
    // `sink` is still alive.
    FLAC__stream_encoder_delete(encoder);
    if (tags)
        FLAC__metadata_object_delete(tags);
    return out;
}

// Starts at sample c and steps by `channels`, which must be above 0. A channel without samples
// gives 0 instead of a division by zero.
double channelRms(const std::vector<int16_t>& pcm, int channels, int c)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += static_cast<size_t>(channels), ++n)
        sum += static_cast<double>(pcm[i]) * pcm[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

}  // namespace codectest
