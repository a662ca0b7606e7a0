// The per-frame quantiser of a software encoder run at constant quantisers,
// in place of the encoder's own rate control (whose analysis of every frame
// costs as much as coding a small change). It keeps the same peak-constrained
// shape: the stream stays under the peak in every one-second window, and the
// mean rate is the target while the content needs it; below that the
// quantiser falls to a quality floor.
// A frame's size is predicted from the changed macroblocks and a complexity
// learned from the frames before: bits = 2^complexity × changed × 2^((26 − QP) / s),
// where s, the quantiser steps that halve the bits, is 6 for the peak (residual
// alone, the worst case) and 16 for the mean (screen content, as measured).
// Capture thread only.
#pragma once

#include <cstdint>
#include <deque>

namespace corvane::linux_capture {

inline constexpr int kQualityFloorQp = 16;
inline constexpr int kMaxQp = 51;

class QuantiserController {
public:
    // meanBitrate and peakBitrate in bit/s; macroblocks: of the whole picture.
    QuantiserController(int fps, int meanBitrate, int peakBitrate, int macroblocks,
                        int floorQp = kQualityFloorQp);

    void setRate(int meanBitrate, int peakBitrate);

    // The quantiser for the frame at timeMs with this many changed
    // macroblocks (all of them for a key frame).
    int choose(int64_t timeMs, bool key, int changedMacroblocks);
    // The size of the oldest chosen frame not yet reported, once coded; key
    // as the encoder made it. Frames are reported in the order chosen.
    void coded(int64_t bytes, bool key);
    // The last chosen frame was not coded after all.
    void cancelLast();

    int currentQp() const { return qp_; }
    // Bits of the coded frames in the second before timeMs (excluded).
    int64_t bitsInWindow(int64_t timeMs) const;

private:
    struct Pending {
        int64_t timeMs;
        int qp;
        int changed;
        bool key;
        double predictedBits;
    };
    struct Sent {
        int64_t timeMs;
        int64_t bits;
        bool key;
        int qp;
        int changed;
    };

    // Of the frames other than key frames in the window but the dearest,
    // with a frame's bits halving every qpPerHalving quantiser steps.
    double _meanInterComplexity(double qpPerHalving) const;
    static double _qpFor(double complexity, int changed, double bits, double qpPerHalving);
    // The peak's prediction: residual only.
    static double _bitsAt(double complexity, int changed, int qp);

    int fps_;
    int64_t mean_;
    int64_t peak_;
    int macroblocks_;
    int floorQp_;
    int qp_;  // of the last frame that was not a key frame
    // log2 of the bits a changed macroblock costs at quantiser 26: of key
    // frames, and of the others quick to follow a rise, for the peak.
    double keyComplexity_;
    double interComplexity_;
    // Bits coded above the mean rate so far by frames other than key
    // frames (negative: saved), bounded; and key frames' bits not yet paid back.
    double overMean_ = 0;
    double keyDebt_ = 0;
    int64_t lastCodedMs_ = -1;
    // Changed macroblocks of the last frame that was not a key frame: chosen, and coded.
    int lastChanged_;
    int lastCodedChanged_;
    // Chosen, not yet coded (frame threads hand frames out later), oldest first.
    std::deque<Pending> pending_;
    // Coded frames, oldest first; those older than a second are dropped.
    mutable std::deque<Sent> sent_;
};

}  // namespace corvane::linux_capture
