/*
 * Keeps one list of FFmpeg functions and generates a table of function pointers from it. The
 * loader runs the same list again to look up each name, so table and lookups cannot drift apart.
 * Callers get the table through ffmpeg() and call its members under FFmpeg's own names. They must
 * handle a null result before using any member. The FFmpeg headers supply types, constants and
 * version numbers, while the functions themselves are reached through the pointers.
 */
#pragma once

// FFmpeg's functions as the audio-file service calls them. The libraries are
// opened when the first file reaches the service, not at start-up: they pull
// in some 150 more, which a program that never decodes such a file (the
// game, a tracker render) should not load.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace pau {

// One row per function: the library that exports it, then its name. The user passes a two-argument
// macro as X, which is applied to each row. The first column must match a Library variable in the
// loader, which reads its handle and soname; the second serves as a member name and, turned into
// text, as the symbol to look up. A function added here gets both its pointer and its lookup, and
// if the symbol is missing the whole load fails.
#define PAU_FFMPEG_FUNCTIONS(X)                                                                                        \
    X(avutil, av_log_set_level)                                                                                        \
    X(avutil, av_malloc)                                                                                               \
    X(avutil, av_free)                                                                                                 \
    X(avutil, av_freep)                                                                                                \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_sample_fmt_is_planar)                                                                                 \
    X(avutil, av_get_packed_sample_fmt)                                                                                \
    X(avcodec, avcodec_find_decoder)                                                                                   \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_parameters_to_context)                                                                          \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_send_packet)                                                                                    \
    X(avcodec, avcodec_receive_frame)                                                                                  \
    X(avcodec, avcodec_flush_buffers)                                                                                  \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avformat, avio_alloc_context)                                                                                    \
    X(avformat, avio_context_free)                                                                                     \
    X(avformat, avformat_alloc_context)                                                                                \
    X(avformat, avformat_open_input)                                                                                   \
    X(avformat, avformat_close_input)                                                                                  \
    X(avformat, avformat_find_stream_info)                                                                             \
    X(avformat, av_find_best_stream)                                                                                   \
    X(avformat, avformat_seek_file)                                                                                    \
    X(avformat, av_seek_frame)                                                                                         \
    X(avformat, av_read_frame)

// The members start out null and are filled by the loader, so a table that has not been loaded
// completely must not be called through.
struct FFmpeg {
// decltype takes the pointer type from FFmpeg's own declaration, so calls are checked against the
// real signature. The :: is needed because the member has the same name as the function. The
// av_malloc row, for example, becomes a member av_malloc of type pointer to ::av_malloc. The
// library column is not used here.
#define PAU_FFMPEG_POINTER(lib, fn) decltype(&::fn) fn = nullptr;
    PAU_FFMPEG_FUNCTIONS(PAU_FFMPEG_POINTER)
#undef PAU_FFMPEG_POINTER
};

// The functions, loaded on the first call; null when a library or function
// is missing, and *problem (when asked) then says which.
const FFmpeg* ffmpeg(const char** problem = nullptr);

}  // namespace pau
