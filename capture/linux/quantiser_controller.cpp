#include "capture/linux/quantiser_controller.h"

#include <algorithm>
#include <cmath>

namespace corvane::linux_capture {
namespace {

constexpr int kReferenceQp = 26;
// Quantiser steps that halve a frame's bits. Six where residual is all that
// is coded, as the peak must assume (a frame coarser than predicted is
// harmless, one finer is not). A screen's frames other than key frames carry
// much that no quantiser shrinks (motion vectors, skip runs, macroblock
// headers): with x264 at constant quantisers 18 to 36 on full-screen motion,
// a small moving region and terminal text, every 6 steps took only a fifth
// to a third off the stream, about 16 steps per halving. Steering the mean
// with 6 took a dear frame for much dearer content than it was, went far
// coarser than needed, and stayed there while the coarse frames looked dear.
constexpr double kResidualQpPerHalving = 6;
constexpr double kScreenQpPerHalving = 16;
constexpr int64_t kWindowMs = 1000;
// Per frame: a quantiser that falls slowly does not pump, and a change of
// quantiser makes x264 analyse macroblocks it would otherwise skip as
// unchanged (those coded coarser than the new quantiser). Rises are faster:
// the peak matters more than smoothness. The peak itself overrides both.
constexpr int kMaxFall = 2;
constexpr int kMaxRise = 4;
// The newest frame's weight in the learned complexity when it cost less than guessed.
constexpr double kLearnRate = 0.5;
// Guesses for the first frames of screen content, log2 of bits per
// macroblock at quantiser 26; the first coded frame corrects them.
constexpr double kInitialKeyComplexity = 9.5;
constexpr double kInitialInterComplexity = 6.5;
// A key frame may take this fraction of a second of the peak: large enough
// for a good picture to refine from, small enough not to stall the link.
constexpr double kKeyShareOfPeak = 1.0 / 6;
// Bits above the mean are paid back over this many seconds.
constexpr double kPaybackSeconds = 2;
constexpr double kKeyPaybackSeconds = 4;
// At most this much of a second of the mean is saved up for later, and at
// most this much owed (content the mean cannot pay for, even at the coarsest
// quantiser, leaves no debt that would keep the quantiser coarse after it).
constexpr double kMaxSavedSeconds = 0.5;
constexpr double kMaxOwedSeconds = 1;

}  // namespace

QuantiserController::QuantiserController(int fps, int meanBitrate, int peakBitrate, int macroblocks,
                                         int floorQp)
    : fps_(std::max(fps, 1)),
      mean_(meanBitrate),
      peak_(peakBitrate),
      macroblocks_(std::max(macroblocks, 1)),
      floorQp_(floorQp),
      qp_(kReferenceQp),
      keyComplexity_(kInitialKeyComplexity),
      interComplexity_(kInitialInterComplexity),
      lastChanged_(macroblocks_),
      lastCodedChanged_(macroblocks_) {}

void QuantiserController::setRate(int meanBitrate, int peakBitrate) {
    mean_ = meanBitrate;
    peak_ = peakBitrate;
}

double QuantiserController::_qpFor(double complexity, int changed, double bits,
                                   double qpPerHalving) {
    return kReferenceQp + qpPerHalving * (complexity + std::log2(std::max(changed, 1)) -
                                          std::log2(std::max(bits, 1.0)));
}

double QuantiserController::_bitsAt(double complexity, int changed, int qp) {
    return std::exp2(complexity + std::log2(std::max(changed, 1)) +
                     (kReferenceQp - qp) / kResidualQpPerHalving);
}

int64_t QuantiserController::bitsInWindow(int64_t timeMs) const {
    while (!sent_.empty() && sent_.front().timeMs <= timeMs - kWindowMs) {
        sent_.pop_front();
    }
    double bits = 0;
    for (const Sent& s : sent_) {
        bits += static_cast<double>(s.bits);
    }
    for (const Pending& p : pending_) {
        bits += p.predictedBits;
    }
    return static_cast<int64_t>(bits);
}

double QuantiserController::_meanInterComplexity(double qpPerHalving) const {
    double bits = 0;
    double changed = 0;
    // The dearest frame is left out when there are others: a scroll that
    // motion search misses costs ten times the frames around it, and one
    // such frame in a window of a few would steer the frames after it as if
    // they all were so.
    double dearest = -1;
    int dearestChanged = 0;
    int frames = 0;
    for (const Sent& s : sent_) {
        if (!s.key) {
            const double atReference =
                static_cast<double>(s.bits) * std::exp2((s.qp - kReferenceQp) / qpPerHalving);
            bits += atReference;
            changed += s.changed;
            ++frames;
            if (atReference / s.changed > dearest / std::max(dearestChanged, 1)) {
                dearest = atReference;
                dearestChanged = s.changed;
            }
        }
    }
    if (frames > 1) {
        bits -= dearest;
        changed -= dearestChanged;
    }
    return changed > 0 ? std::log2(bits / changed) : interComplexity_;
}

int QuantiserController::choose(int64_t timeMs, bool key, int changedMacroblocks) {
    const int changed = key ? macroblocks_ : std::max(changedMacroblocks, 1);
    const double window = static_cast<double>(bitsInWindow(timeMs));
    // Screen content swings from frame to frame (a scroll that motion search
    // finds, then one it does not): the room left for the frames to come and
    // the mean are judged by the average cost of the last second's frames,
    // which single frames do not move much.
    const double meanComplexity = _meanInterComplexity(kResidualQpPerHalving);
    // Until a frame with much more change than the last coded one was
    // learned from, frames are guessed high for the peak: new content costs
    // up to what intra coding costs.
    const bool burst = !key && changed > 2 * lastCodedChanged_;
    const double peakComplexity =
        burst ? std::max(interComplexity_, keyComplexity_) : interComplexity_;
    // This frame stays in the window for a second, and the frames after it
    // cost something even at the coarsest quantiser: room is left for them
    // (at their average cost; one dear frame does not make the next ones so).
    // Of the rest this frame may take half, the margin for a wrong guess.
    const double reserve = (fps_ - 1) * _bitsAt(burst ? peakComplexity : meanComplexity,
                                                key ? lastChanged_ : changed, kMaxQp);
    const double room = std::max(static_cast<double>(peak_) - window - reserve, 0.0) / 2;
    int qp = 0;
    if (key) {
        const double budget = std::min(static_cast<double>(peak_) * kKeyShareOfPeak, room);
        qp = static_cast<int>(
            std::ceil(_qpFor(keyComplexity_, changed, budget, kResidualQpPerHalving)));
    } else {
        const double perFrame = static_cast<double>(mean_) / fps_;
        // Key frames are paid back over a longer time than other excess: a
        // large one would otherwise make the frames after it coarse, a
        // pumping every GOP.
        const double keyPayback = keyDebt_ / (kKeyPaybackSeconds * fps_);
        keyDebt_ -= keyPayback;
        const double target =
            std::max(perFrame - overMean_ / (kPaybackSeconds * fps_) - keyPayback, perFrame / 4);
        const double wanted =
            _qpFor(_meanInterComplexity(kScreenQpPerHalving), changed, target, kScreenQpPerHalving);
        // A dead band of 6 % of rate above and 12 % below: the window's
        // average moves a little with every dear frame that enters or leaves
        // it, and at 16 steps per halving that is a step or two.
        constexpr double kBandSteps = kScreenQpPerHalving / kResidualQpPerHalving;
        qp = qp_;
        if (wanted > qp_ + 0.5 * kBandSteps) {
            qp += std::min(kMaxRise, static_cast<int>(std::ceil(wanted - qp_ - 0.5 * kBandSteps)));
        } else if (wanted < qp_ - kBandSteps) {
            qp -= std::min(kMaxFall, static_cast<int>(std::floor(qp_ - kBandSteps - wanted)) + 1);
        }
        qp = std::max(qp, static_cast<int>(std::ceil(
                              _qpFor(peakComplexity, changed, room, kResidualQpPerHalving))));
        lastChanged_ = changed;
    }
    qp = std::clamp(qp, floorQp_, kMaxQp);
    // After a key frame the quantiser falls from the key frame's: a frame
    // much finer than the picture it refers to re-codes every macroblock,
    // as dear as a key frame of its own quantiser.
    qp_ = key ? std::max(qp_, qp) : qp;
    pending_.push_back(
        {timeMs, qp, changed, key, _bitsAt(key ? keyComplexity_ : peakComplexity, changed, qp)});
    return qp;
}

void QuantiserController::cancelLast() {
    if (!pending_.empty()) {
        pending_.pop_back();
    }
}

void QuantiserController::coded(int64_t bytes, bool key) {
    if (pending_.empty()) {
        return;
    }
    const Pending frame = pending_.front();
    pending_.pop_front();
    const int64_t bits = bytes * 8;
    // A key frame the encoder made on its own codes every macroblock.
    const int changed = key && !frame.key ? macroblocks_ : frame.changed;
    const double observed = std::log2(std::max<double>(static_cast<double>(bits), 1)) -
                            std::log2(changed) - (kReferenceQp - frame.qp) / kResidualQpPerHalving;
    // Learned at once when a frame cost more than guessed (the peak
    // depends on it), halfway when less.
    double& complexity = key ? keyComplexity_ : interComplexity_;
    complexity +=
        observed > complexity ? observed - complexity : kLearnRate * (observed - complexity);

    if (!key) {
        lastCodedChanged_ = changed;
    }
    sent_.push_back({frame.timeMs, bits, key, frame.qp, changed});
    const int64_t elapsedMs =
        lastCodedMs_ < 0 ? static_cast<int64_t>(1000 / fps_) : frame.timeMs - lastCodedMs_;
    lastCodedMs_ = frame.timeMs;
    if (key) {
        keyDebt_ = std::min(keyDebt_ + static_cast<double>(bits), static_cast<double>(peak_));
    }
    overMean_ += (key ? 0.0 : static_cast<double>(bits)) -
                 static_cast<double>(mean_) * static_cast<double>(elapsedMs) / 1000;
    overMean_ = std::clamp(overMean_, -static_cast<double>(mean_) * kMaxSavedSeconds,
                           static_cast<double>(mean_) * kMaxOwedSeconds);
}

}  // namespace corvane::linux_capture
