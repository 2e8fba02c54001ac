/*
 * Encodes pictures as VP8 and muxes them into a WebM file held in memory. The constructor opens
 * the codec, the muxer and the colour converter in turn, and sets ready_ only once the last of
 * them exists. addFrames converts one picture and sends it to the encoder as often as asked, while
 * drain moves finished packets into the muxer. finish flushes the encoder, writes the trailer and
 * returns the bytes. It also clears ready_, so one object makes one file.
 */
#include "brief/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace corvane::brief {

struct VideoEncoder::State {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    // The next frame's time in units of 1/fps: at 25 fps, frame 50 stands at 2 seconds. finish
    // reads zero as "no frame was offered".
    std::int64_t pts = 0;
    bool headerWritten = false;
    int width = 0, height = 0;
};

VideoEncoder::VideoEncoder(int width, int height, int fps) : s_(std::make_unique<State>()) {
    s_->width = width;
    s_->height = height;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_VP8);
    if (!codec || avformat_alloc_output_context2(&s_->fmt, nullptr, "webm", nullptr) < 0 || !s_->fmt) {
        error_ = "No VP8 encoder or WebM writer";
        return;
    }
    s_->stream = avformat_new_stream(s_->fmt, nullptr);
    s_->ctx = avcodec_alloc_context3(codec);
    s_->frame = av_frame_alloc();
    s_->packet = av_packet_alloc();
    if (!s_->stream || !s_->ctx || !s_->frame || !s_->packet) {
        error_ = "Out of memory";
        return;
    }
    AVCodecContext* c = s_->ctx;
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = kVideoBitRate;
    // The longest distance between key frames, here two seconds of video; a player can start
    // decoding only at a key frame.
    c->gop_size = fps * 2;
    c->thread_count = 2;
    // Such a container keeps the codec's headers once in its own header, not in the packets. The
    // flag works only if set before avcodec_open2.
    if (s_->fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A recorded show is rendered, not captured: a fast preset keeps it well within real time.
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set(c->priv_data, "cpu-used", "8", 0);
    if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(s_->stream->codecpar, c) < 0) {
        error_ = "The VP8 encoder did not start";
        return;
    }
    // Only a wish: avformat_write_header may put the container's own time base here, so drain
    // reads it back from the stream for each packet.
    s_->stream->time_base = c->time_base;
    if (avio_open_dyn_buf(&s_->fmt->pb) < 0 || avformat_write_header(s_->fmt, nullptr) < 0) {
        error_ = "The WebM writer did not start";
        return;
    }
    s_->headerWritten = true;
    s_->frame->format = c->pix_fmt;
    s_->frame->width = width;
    s_->frame->height = height;
    if (av_frame_get_buffer(s_->frame, 0) < 0) {
        error_ = "Out of memory";
        return;
    }
    s_->sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
    ready_ = s_->sws != nullptr;
    if (!ready_) error_ = "No colour converter";
}

VideoEncoder::~VideoEncoder() {
    // A successful finish has closed the buffer and set pb to null, so this runs only for a
    // recording that failed or was dropped. The calls below accept null, since the constructor may
    // have stopped at any step.
    if (s_->fmt && s_->fmt->pb) {
        std::uint8_t* buf = nullptr;
        avio_close_dyn_buf(s_->fmt->pb, &buf);
        av_free(buf);
        s_->fmt->pb = nullptr;
    }
    sws_freeContext(s_->sws);
    av_packet_free(&s_->packet);
    av_frame_free(&s_->frame);
    avcodec_free_context(&s_->ctx);
    avformat_free_context(s_->fmt);
}

bool VideoEncoder::drain(bool flushing) {
    for (;;) {
        const int rc = avcodec_receive_packet(s_->ctx, s_->packet);
        // EAGAIN means the encoder wants more input before it gives another packet. End of stream
        // is the expected finish only after a flush; at any other time it counts as a failure.
        if (rc == AVERROR(EAGAIN) || (flushing && rc == AVERROR_EOF)) return true;
        if (rc < 0) {
            error_ = "VP8 encoding failed";
            return false;
        }
        // Every packet holds one frame: said so, the file's length counts the last frame too.
        if (s_->packet->duration <= 0) s_->packet->duration = 1;
        // From frame ticks to the stream's units: at 25 fps with a stream base of 1/1000, time 3
        // becomes 120 and a duration of 1 becomes 40.
        av_packet_rescale_ts(s_->packet, s_->ctx->time_base, s_->stream->time_base);
        s_->packet->stream_index = s_->stream->index;
        if (av_interleaved_write_frame(s_->fmt, s_->packet) < 0) {
            error_ = "Writing the WebM file failed";
            return false;
        }
    }
}

bool VideoEncoder::addFrames(const std::uint32_t* pixels, int repeat) {
    if (!ready_) return false;
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before sws_scale overwrites it.
    if (av_frame_make_writable(s_->frame) < 0) return false;
    // 0xAARRGGBB words are B, G, R, A bytes on a little-endian machine.
    const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
    const int stride[1] = {s_->width * 4};
    sws_scale(s_->sws, src, stride, 0, s_->height, s_->frame->data, s_->frame->linesize);
    // The picture is converted once and only its time changes, so a long still costs encoding but
    // no further conversion.
    for (int i = 0; i < repeat; ++i) {
        s_->frame->pts = s_->pts++;
        if (avcodec_send_frame(s_->ctx, s_->frame) < 0) {
            error_ = "VP8 encoding failed";
            return false;
        }
        if (!drain(false)) return false;
    }
    return true;
}

std::string VideoEncoder::finish() {
    if (!ready_ || s_->pts == 0) {
        if (error_.empty()) error_ = "No frames were recorded.";
        return {};
    }
    ready_ = false;
    // A null frame tells the encoder that no more input comes, and drain then collects the packets
    // it still held back.
    if (avcodec_send_frame(s_->ctx, nullptr) < 0 || !drain(true)) return {};
    if (av_write_trailer(s_->fmt) < 0) {
        error_ = "Writing the WebM file failed";
        return {};
    }
    std::uint8_t* buf = nullptr;
    // Closing hands the buffer to the caller, who must release it with av_free. Setting pb to null
    // keeps the destructor from closing it a second time.
    const int size = avio_close_dyn_buf(s_->fmt->pb, &buf);
    s_->fmt->pb = nullptr;
    std::string out(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size > 0 ? size : 0));
    av_free(buf);
    return out;
}

}  // namespace corvane::brief
