/*
 * Builds H.264 test streams for the decoder tests. It opens libx264 through libavcodec with the
 * ultrafast preset, zerolatency tuning and no B-frames, then draws count frames of a moving
 * pattern. Each frame is sent to the encoder and the packets ready so far are drained. A final
 * null frame flushes the rest. Each packet is copied into an EncodedFrame along with its key flag.
 * If the encoder cannot be opened, the result is empty.
 */
#include "h264_test_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace corvane::test {

std::vector<EncodedFrame> encodeTestStream(int width, int height, int count) {
    std::vector<EncodedFrame> units;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->time_base = {1, 30};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Without B-frames, packets come out in the same order as the frames went in.
    context->max_b_frames = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    // If libx264 is missing or refuses these settings, the caller gets an empty vector, not a
    // partial stream.
    if (avcodec_open2(context, codec, &options) < 0) {
        av_dict_free(&options);
        avcodec_free_context(&context);
        return units;
    }
    av_dict_free(&options);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // 32-byte alignment may pad rows, so pixels are addressed through linesize rather than width.
    av_frame_get_buffer(frame, 32);
    AVPacket* packet = av_packet_alloc();
    auto collect = [&] {
        // Drains every packet available now. A non-zero return means the encoder needs more input
        // or is finished.
        while (avcodec_receive_packet(context, packet) == 0) {
            units.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                             (packet->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the previous buffer; this gives a buffer that
        // is safe to overwrite.
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A moving gradient with fine detail, like text over a background.
                const int detail = ((x + i * 4) * 7 ^ y * 13) & 0x3F;
                frame->data[0][y * frame->linesize[0] + x] =
                    static_cast<uint8_t>(x + y + i * 8 + detail);
            }
        }
        // Chroma planes are half size in both directions for 4:2:0. They are filled flat with 148
        // and 168, so only luma carries the pattern.
        for (int p = 1; p < 3; ++p) {
            for (int y = 0; y < height / 2; ++y) {
                for (int x = 0; x < width / 2; ++x) {
                    frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(128 + p * 20);
                }
            }
        }
        // pts counts frames in the 1/30 time base.
        frame->pts = i;
        avcodec_send_frame(context, frame);
        collect();
    }
    // A null frame puts the encoder into draining mode, so the collect() that follows gets the
    // last packets.
    avcodec_send_frame(context, nullptr);
    collect();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return units;
}

}  // namespace corvane::test
