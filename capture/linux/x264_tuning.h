// libx264's settings, the same whether x264 is driven through its own API or
// through FFmpeg: zero-latency tuning (no look-ahead, no B-frames), High
// profile, and the options below on top of the preset.
#pragma once

#include <string>

namespace corvane::linux_capture {

struct X264Tuning {
    const char* preset;
    const char* params;  // x264 options "key=value:key=value", "" for none
    int threads;         // 0: x264's own choice
    // Slices encoded in parallel keep one frame's latency; frame threads
    // pipeline whole frames and add a frame interval per extra thread.
    bool slicedThreads;
    // Each frame's quantiser chosen by QuantiserController instead of x264's
    // rate control, whose analysis of a half-size copy of every frame costs
    // as much as coding a small change. x264's own API only.
    bool ownQuantisers;
};

// Chosen with the capture bench's settings table (corvane_capture_bench
// encoders) and instruction counts of the same frames: CABAC gives about half
// a dB more at the same rate for about a sixth more encoder work per frame;
// with 8×8 transforms (1 % more) the stream is High profile as asked; the
// faster presets' adaptive quantisation and deblocking cost half again as
// much and lose PSNR on screen content; x264's own slice count keeps the
// latency of one frame low on any number of cores, where frame threads add a
// frame interval each.
inline constexpr X264Tuning kX264Tuning{"ultrafast", "cabac=1:8x8dct=1", 0, true, false};
// The same with the engine's quantisers: a fifth to two fifths less CPU per
// frame in the capture bench. On the same pictures at the same pace (the
// settings table) the picture is better than with x264's rate control on
// every scene (full motion about 1 dB, at the mean rate that x264 leaves a
// quarter unused). In the whole pipeline full-screen motion is still up to
// 1 dB worse: without x264's analysis of a half-size copy the cost of a
// frame is known only after coding it, and a scroll that motion search
// misses costs ten times its neighbours (at a fine quantiser several Mbit and
// tens of ms, so the next captures see larger steps and miss more). Not the
// default.
inline constexpr X264Tuning kX264OwnQuantisersTuning{"ultrafast", "cabac=1:8x8dct=1", 0, true,
                                                     true};

inline constexpr const char* kX264Tune = "zerolatency";
inline constexpr const char* kX264Profile = "high";

// The tuning's options with the threading mode, as x264's option parser and
// FFmpeg's "x264-params" take them.
std::string x264Options(const X264Tuning& tuning);

}  // namespace corvane::linux_capture
