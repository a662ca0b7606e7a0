/*
 * Decides the encoder bitrate and key-frame copy count for the own video path. startAt and
 * _applyQuality take the ceiling from the quality level. addReport sums the partner's got and lost
 * counts between adaptations, and _adaptBitrate uses those sums together with the channel's queue
 * size. It returns only what changed plus log lines.
 */
#include "app/session/native_bitrate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace corvane {

namespace {

constexpr qint64 kShortQueueBytes = 65'536;
constexpr qint64 kLongQueueBytes = 524'288;

int scaled(int bitrate, double factor) {
    // The product is rounded to the nearest bit/s. For example, 4,000,000 × 1.3 gives 5,200,000.
    return static_cast<int>(std::llround(bitrate * factor));
}

}  // namespace

int NativeBitrate::_bitrateForLevel(const QString& level) {
    if (level == QLatin1String("high")) {
        return 25'000'000;
    }
    if (level == QLatin1String("medium")) {
        return 8'000'000;
    }
    if (level == QLatin1String("low")) {
        return 2'000'000;
    }
    return kDefaultBitrate;
}

NativeBitrate::NativeBitrate(Clock clock) : clock_(steadyClockOr(std::move(clock))) {}

int NativeBitrate::startAt(const QString& level) {
    ceiling_ = _bitrateForLevel(level);
    // For example, "high" gives a ceiling of 25 Mbit/s and a start at 4, while "low" gives a
    // ceiling of 2 and a start at 2.
    bitrate_ = std::min(ceiling_, kMaxStartBitrate);
    return bitrate_;
}

void NativeBitrate::addReport(int got, int lost) {
    // Counts come from the partner; a negative one means nothing.
    got_ += std::max(got, 0);
    lost_ += std::max(lost, 0);
}

BitrateDecision NativeBitrate::_adaptBitrate(qint64 bufferedAmount) {
    BitrateDecision decision;
    const SteadyTime now = clock_();
    // A call within 900 ms of the previous one returns an empty decision, and the report counts
    // keep accumulating for the next call.
    if (lastAdaptation_ && now - *lastAdaptation_ < kMinInterval) {
        return decision;
    }
    lastAdaptation_ = now;

    // The sums are taken and zeroed together, so each decision covers only the reports since the
    // previous one. No reports give a share of 0.
    const qint64 lost = std::exchange(lost_, 0);
    const qint64 got = std::exchange(got_, 0);
    const double share = lost + got != 0 ? static_cast<double>(lost) / static_cast<double>(lost + got) : 0.0;

    // For example, lost 15 and got 85 (15%) give 3 copies, lost 5 and got 95 give 2, and no loss
    // gives 1.
    const int copies = share > 0.10 ? 3 : (lost > 0 || share > 0.01) ? 2 : 1;
    if (copies != keyFrameCopies_) {
        keyFrameCopies_ = copies;
        decision.log.append(QStringLiteral("Опорный кадр: копий ") + QString::number(copies) +
                            QStringLiteral(" (потери ") + QString::number(lost) + QStringLiteral(", доля ") +
                            QString::number(100 * share, 'f', 0) + QStringLiteral("%)"));
    }

    int next = bitrate_;
    // The first matching case wins. Above 10% loss the bitrate is cut by 40%. A queue over 512 KiB
    // or loss over 2% cuts it by 25%. It grows by 30% only with a queue under 64 KiB, no loss and
    // room below the ceiling; anything between holds.
    if (share > 0.10) {
        next = scaled(bitrate_, 0.6);
    } else if (bufferedAmount > kLongQueueBytes || share > 0.02) {
        next = scaled(bitrate_, 0.75);
    } else if (bufferedAmount < kShortQueueBytes && lost == 0 && bitrate_ < ceiling_) {
        next = scaled(bitrate_, 1.3);
    }
    // Growth can overshoot and is clamped back: 7 Mbit/s × 1.3 = 9.1 becomes 8 under the "medium"
    // ceiling. The upper bound is at least kMinBitrate, so the range stays valid.
    next = std::clamp(next, kMinBitrate, std::max(kMinBitrate, ceiling_));

    // Steps under 200 kbit/s are not applied. At the 600 kbit/s floor a cut clamps back to 600k,
    // so nothing is sent.
    if (std::abs(next - bitrate_) >= kMinChange) {
        bitrate_ = next;
        decision.setBitrate = next;
        decision.log.append(QStringLiteral("Битрейт: ") + QString::number(next / 1e6, 'f', 1) +
                            QStringLiteral(" Мбит/с (очередь ") +
                            QString::number(std::llround(static_cast<double>(bufferedAmount) / 1024)) +
                            QStringLiteral(" КБ, потери ") + QString::number(lost) + QLatin1Char(')'));
    }
    return decision;
}

BitrateDecision NativeBitrate::_applyQuality(const QString& level) {
    // Unlike startAt, the bitrate jumps straight to the ceiling, and a bitrate is always returned,
    // even if it is unchanged.
    ceiling_ = bitrate_ = _bitrateForLevel(level);
    BitrateDecision decision;
    decision.setBitrate = bitrate_;
    decision.log.append(QStringLiteral("Качество: ") + level + QStringLiteral(" (") +
                        QString::number(bitrate_ / 1e6, 'f', 0) + QStringLiteral(" Мбит/с)"));
    return decision;
}

}  // namespace corvane
