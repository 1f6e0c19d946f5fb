/*
 * Decodes audio through FFmpeg into interleaved 16-bit samples, reading the file's bytes through
 * the caller's callbacks. Opening wraps those callbacks in an I/O context, probes the container
 * and fills the description once. A render queue adds a decoder on top: rendering pulls packets
 * from the file, decodes one frame at a time into a pending buffer and copies from there. File and
 * queue share the read position and the queued and readFailed flags, so a queue must be disposed
 * of before its file is closed.
 */
#include "platform/audio/audiofile/audiofile.h"

#include "platform/audio/audiofile/ffmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace pau {

namespace {

const int kIoBufferBytes = 32768;

// Loaded before the first file opens; every file and queue comes after that.
const FFmpeg& ff()
{
    return *ffmpeg();
}

// The first character lands in the top byte: "alac" gives 0x616C6163. The uint8_t casts keep
// characters above 127 from being sign-extended.
uint32_t fourCC(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// 0.5 becomes 16384, while 1.0 scales to 32768 and is clipped to 32767. The clamp comes before the
// cast because converting an out-of-range float to int16_t is undefined.
int16_t fromFloat(float v)
{
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// Owns both FFmpeg contexts. The callbacks are copied, but their client pointer is not owned and
// must stay usable while the file is read.
struct AudioFile {
    AudioFileCallbacks callbacks;
    // Byte offset of the next callback read. It runs ahead of what FFmpeg has parsed, since reads
    // fill a buffer.
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int stream = -1;
    AudioFileDescription description;
    // Set while a render queue uses this file; the queue's destructor clears it.
    bool queued = false;
    bool readFailed = false;  // the caller's read failed since the last start

    static int readPacket(void* opaque, uint8_t* buffer, int size)
    {
        auto* file = static_cast<AudioFile*>(opaque);
        uint32_t actual = 0;
        if (file->callbacks.read(
                file->callbacks.client, file->position, static_cast<uint32_t>(size), buffer, &actual) != 0) {
            // av_read_frame reports failure and end of file alike as negative; this flag lets
            // decodeMore tell them apart.
            file->readFailed = true;
            return AVERROR(EIO);
        }
        // FFmpeg expects the end as AVERROR_EOF, not as a count of 0.
        if (actual == 0)
            return AVERROR_EOF;
        file->position += actual;
        return static_cast<int>(actual);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* file = static_cast<AudioFile*>(opaque);
        const int64_t size = file->callbacks.getSize ? file->callbacks.getSize(file->callbacks.client) : 0;
        // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the
        // comparison. AVSEEK_SIZE asks for the size and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size > 0 ? size : -1;
        case SEEK_SET: file->position = offset; break;
        case SEEK_CUR: file->position += offset; break;
        case SEEK_END:
            if (size <= 0)
                return -1;
            // With a size of 1000, an offset of -128 gives position 872.
            file->position = size + offset;
            break;
        default: return -1;
        }
        return file->position < 0 ? -1 : file->position;
    }

    ~AudioFile()
    {
        // The format context goes first because it still refers to the I/O context, which it does
        // not free when the caller supplied it. The buffer is freed through io->buffer, since
        // FFmpeg may have replaced the one allocated at opening.
        if (format)
            ff().avformat_close_input(&format);
        if (io) {
            ff().av_freep(&io->buffer);
            ff().avio_context_free(&io);
        }
    }
};

int32_t AudioFileOpenWithCallbacks(const AudioFileCallbacks& callbacks, AudioFile** out)
{
    *out = nullptr;
    if (!callbacks.read)
        return kAudioFileUnsupported;
    // This check must precede the first ff(), which dereferences the table without testing it.
    if (!ffmpeg())
        return kAudioFileServiceMissing;
    ff().av_log_set_level(AV_LOG_QUIET);
    auto* file = new (std::nothrow) AudioFile;
    if (!file)
        return kAudioFileNoMemory;
    file->callbacks = callbacks;
    auto* buffer = static_cast<unsigned char*>(ff().av_malloc(kIoBufferBytes));
    file->io = buffer
        ? ff().avio_alloc_context(buffer, kIoBufferBytes, 0, file, &AudioFile::readPacket, nullptr, &AudioFile::seek)
        : nullptr;
    file->format = file->io ? ff().avformat_alloc_context() : nullptr;
    if (!file->format) {
        // Without an I/O context nobody owns the buffer yet; once there is one, the file's
        // destructor frees both.
        if (!file->io)
            ff().av_free(buffer);
        delete file;
        return kAudioFileNoMemory;
    }
    file->format->pb = file->io;
    if (ff().avformat_open_input(&file->format, nullptr, nullptr, nullptr) < 0) {
        file->format = nullptr;  // freed by the failed open
        delete file;
        return kAudioFileUnsupported;
    }
    // A failed probe is folded into stream -1, which leaves stream, par and decoder null and ends
    // in the one rejection below.
    file->stream = ff().avformat_find_stream_info(file->format, nullptr) < 0
        ? -1
        : ff().av_find_best_stream(file->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVStream* stream = file->stream >= 0 ? file->format->streams[file->stream] : nullptr;
    const AVCodecParameters* par = stream ? stream->codecpar : nullptr;
    // Any audio stream a decoder exists for.
    const AVCodec* decoder = par ? ff().avcodec_find_decoder(par->codec_id) : nullptr;
    if (!decoder || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
        delete file;
        return kAudioFileUnsupported;
    }
    AudioFileDescription& d = file->description;
    d.sampleRate = par->sample_rate;
    char id[5] = "    ";
    const char* name = par->codec_id == AV_CODEC_ID_AAC ? "aac "
        : par->codec_id == AV_CODEC_ID_ALAC             ? "alac"
        : par->codec_id == AV_CODEC_ID_MP3              ? ".mp3"
        : par->codec_id == AV_CODEC_ID_MP2              ? ".mp2"
        : par->codec_id == AV_CODEC_ID_MP1              ? ".mp1"
                                                        : decoder->name;
    // Shorter decoder names keep the padding: "ape" becomes "ape ".
    for (int i = 0; i < 4 && name[i]; ++i)
        id[i] = name[i];
    d.formatId = fourCC(id);
    d.channels = static_cast<uint32_t>(par->ch_layout.nb_channels);
    double seconds = 0.0;
    // The stream's duration counts in its own time base, the container's in AV_TIME_BASE units.
    // 441000 ticks of 1/44100 are 10 seconds, or 441000 frames at 44100 Hz.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (file->format->duration != AV_NOPTS_VALUE && file->format->duration > 0)
        seconds = static_cast<double>(file->format->duration) / AV_TIME_BASE;
    d.totalFrames = static_cast<uint64_t>(seconds * d.sampleRate);
    // Priming the container declares is not audio.
    const uint64_t priming = static_cast<uint64_t>(std::max(0, par->initial_padding));
    // Padding is subtracted just for AAC with a stream duration and a start time of 0 or later:
    // 441000 frames with 1024 of padding become 439976. The first comparison keeps the unsigned
    // subtraction from wrapping.
    d.totalFrames = d.totalFrames > priming && stream->duration != AV_NOPTS_VALUE && par->codec_id == AV_CODEC_ID_AAC &&
            stream->start_time != AV_NOPTS_VALUE && stream->start_time >= 0
        ? d.totalFrames - priming
        : d.totalFrames;
    const int64_t size = callbacks.getSize ? callbacks.getSize(callbacks.client) : 0;
    // This is the size of the whole file, container included, or 0 when the callback is absent or
    // gives nothing positive.
    d.dataBytes = size > 0 ? static_cast<uint64_t>(size) : 0;
    *out = file;
    return 0;
}

int32_t AudioFileGetDescription(AudioFile* file, AudioFileDescription* description)
{
    if (!file || !description)
        return kAudioFileUnsupported;
    *description = file->description;
    return 0;
}

void AudioFileClose(AudioFile* file)
{
    delete file;
}

const char* AudioFileServiceProblem()
{
    const char* problem = nullptr;
    ffmpeg(&problem);
    return problem;
}

// Owns the decoder, packet and frame but borrows the file. `pending` holds the samples of one
// decoded frame at most.
struct AudioRenderQueue {
    AudioFile* file = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<int16_t> pending;  // decoded, interleaved, not yet rendered
    size_t pendingAt = 0;  // in samples
    uint64_t skip = 0;  // frames still to drop after a start
    // The decoder has been sent its end-of-input packet and takes no more until a restart.
    bool flushed = false;
    bool ended = false;
    bool stalled = false;  // reading the file failed

    // Also runs on a half-built queue: the FFmpeg free functions accept null members. Clearing
    // `queued` lets the file take another queue.
    ~AudioRenderQueue()
    {
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&decoder);
        if (file)
            file->queued = false;
    }

    void convert()
    {
        const int channels = frame->ch_layout.nb_channels;
        const int samples = frame->nb_samples;
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        const bool planar = ff().av_sample_fmt_is_planar(fmt);
        pending.resize(static_cast<size_t>(samples) * static_cast<size_t>(channels));
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c) {
                const int plane = planar ? c : 0;
                // For frame 3 of the second stereo channel, packed data uses plane 0 at index 7,
                // planar data uses plane 1 at index 3.
                const int index = planar ? i : i * channels + c;
                const uint8_t* data = frame->extended_data[plane];
                int16_t v = 0;
                // The packed form of a format names its sample type, so one case serves both
                // layouts. A type not listed leaves v at 0, which is silence.
                switch (ff().av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_FLT: v = fromFloat(reinterpret_cast<const float*>(data)[index]); break;
                case AV_SAMPLE_FMT_DBL:
                    v = fromFloat(static_cast<float>(reinterpret_cast<const double*>(data)[index]));
                    break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(data)[index]; break;
                case AV_SAMPLE_FMT_S32:
                    v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(data)[index] >> 16);
                    break;
                // Unsigned 8-bit audio is centred on 128: 0 becomes -32768 and 255 becomes 32512.
                case AV_SAMPLE_FMT_U8: v = static_cast<int16_t>((data[index] - 128) << 8); break;
                default: break;
                }
                pending[static_cast<size_t>(i) * channels + c] = v;
            }
        pendingAt = 0;
    }

    // Decodes the next frame into `pending`, or marks the end of the file.
    int32_t decodeMore()
    {
        // Asks the decoder first and feeds it only on EAGAIN, because one packet may yield no
        // frame or several.
        for (;;) {
            const int got = ff().avcodec_receive_frame(decoder, frame);
            if (got == 0) {
                // The render loop and the caller's buffer are laid out for the described channel
                // count, so a change in mid-file is refused.
                if (frame->ch_layout.nb_channels != static_cast<int>(file->description.channels))
                    return kAudioFileBroken;
                convert();
                return 0;
            }
            if (got == AVERROR_EOF) {
                ended = true;
                return 0;
            }
            if (got != AVERROR(EAGAIN))
                return kAudioFileBroken;
            // A flushed decoder that still wants input will get none; ending here keeps the loop
            // from running on.
            if (flushed) {
                ended = true;
                return 0;
            }
            const int read = ff().av_read_frame(file->format, packet);
            // Tested before the ordinary end: the decoder is not flushed and `ended` stays false,
            // so a stall is not taken for the end.
            if (read < 0 && file->readFailed) {
                stalled = true;
                return 0;
            }
            if (read < 0) {
                // The null packet makes the decoder release the frames it holds back; the loop
                // then collects them.
                ff().avcodec_send_packet(decoder, nullptr);
                flushed = true;
                continue;
            }
            if (packet->stream_index == file->stream) {
                // A damaged packet is dropped, as the phone's decoder drops it.
                ff().avcodec_send_packet(decoder, packet);
            }
            // Packets of other streams need releasing too.
            ff().av_packet_unref(packet);
        }
    }
};

// A new queue does not rewind: until AudioRenderQueueStartAt is called it reads on from the file's
// current position.
int32_t AudioRenderQueueNew(AudioFile* file, AudioRenderQueue** out)
{
    *out = nullptr;
    if (!file || file->queued)
        return kAudioFileUnsupported;
    auto* queue = new (std::nothrow) AudioRenderQueue;
    if (!queue)
        return kAudioFileNoMemory;
    queue->file = file;
    // Set together with queue->file, so deleting the queue on a failure below also makes the file
    // available again.
    file->queued = true;
    const AVCodecParameters* par = file->format->streams[file->stream]->codecpar;
    const AVCodec* codec = ff().avcodec_find_decoder(par->codec_id);
    queue->decoder = codec ? ff().avcodec_alloc_context3(codec) : nullptr;
    queue->packet = ff().av_packet_alloc();
    queue->frame = ff().av_frame_alloc();
    // Keeps the decoder from trimming samples itself; what it puts out is rendered and counted
    // when skipping.
    if (queue->decoder)
        queue->decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (!queue->decoder || !queue->packet || !queue->frame ||
        ff().avcodec_parameters_to_context(queue->decoder, par) < 0 ||
        ff().avcodec_open2(queue->decoder, codec, nullptr) < 0) {
        delete queue;
        return kAudioFileBroken;
    }
    *out = queue;
    return 0;
}

int32_t AudioRenderQueueStartAt(AudioRenderQueue* queue, uint64_t frame)
{
    if (!queue)
        return kAudioFileUnsupported;
    // From the start, dropping what lies before the frame: exact, where a
    // packet seek lands wherever the container's index allows.
    AudioFile* file = queue->file;
    // A failed read left the reader in error; a new start tries again.
    file->readFailed = false;
    // FFmpeg's error and end marks persist in the I/O context and could make later reads fail at
    // once.
    file->io->error = 0;
    file->io->eof_reached = 0;
    // Seeks to timestamp 0 or earlier; when that is refused, byte 0 is tried.
    if (ff().avformat_seek_file(file->format, file->stream, INT64_MIN, 0, 0, 0) < 0 &&
        ff().av_seek_frame(file->format, file->stream, 0, AVSEEK_FLAG_BYTE) < 0)
        return kAudioFileBroken;
    // Drops what the decoder still holds from the old position and lets it accept packets again
    // after a flush.
    ff().avcodec_flush_buffers(queue->decoder);
    queue->pending.clear();
    queue->pendingAt = 0;
    queue->flushed = queue->ended = queue->stalled = false;
    queue->skip = frame;
    return 0;
}

int32_t AudioRenderQueueSetCodecPolicy(AudioRenderQueue* queue, uint32_t policy)
{
    if (!queue)
        return kAudioFileUnsupported;
    // The policy is only judged, not stored: each value other than hardware-only succeeds.
    return policy == kCodecPolicyHardwareOnly ? kAudioQueueInvalidCodecAccess : 0;
}

bool AudioRenderQueueInputExhausted(const AudioRenderQueue* queue)
{
    // A null queue counts as exhausted; a stalled one does not.
    return !queue || queue->ended;
}

int32_t AudioRenderQueueRender(AudioRenderQueue* queue, int16_t* out, uint32_t frames, uint32_t* rendered)
{
    *rendered = 0;
    if (!queue)
        return kAudioFileUnsupported;
    const size_t channels = queue->file->description.channels;
    // Each pass refills, skips or copies. On a decoding error, *rendered still tells how many
    // frames were already written to `out`.
    while (*rendered < frames) {
        if (queue->pendingAt >= queue->pending.size()) {
            if (queue->ended || queue->stalled)
                break;
            queue->pending.clear();
            const int32_t status = queue->decodeMore();
            if (status != 0)
                return status;
            // Goes back to the tests above, since decoding may have set `ended` or `stalled`
            // instead of adding samples.
            continue;
        }
        // Opening rejects files without channels, so this never divides by zero.
        size_t available = (queue->pending.size() - queue->pendingAt) / channels;
        if (queue->skip) {
            // Starting at frame 1500 with decoded frames of 1024 drops all of the first and 476 of
            // the second, leaving 548 to render.
            const size_t dropped = static_cast<size_t>(std::min<uint64_t>(queue->skip, available));
            queue->pendingAt += dropped * channels;
            queue->skip -= dropped;
            continue;
        }
        const size_t take = std::min<size_t>(available, frames - *rendered);
        std::memcpy(out + static_cast<size_t>(*rendered) * channels, queue->pending.data() + queue->pendingAt,
            take * channels * sizeof(int16_t));
        queue->pendingAt += take * channels;
        *rendered += static_cast<uint32_t>(take);
    }
    return 0;
}

void AudioRenderQueueDispose(AudioRenderQueue* queue)
{
    delete queue;
}

}  // namespace pau
