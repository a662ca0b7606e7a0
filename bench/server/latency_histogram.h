#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace corvane::bench {

// Latencies in microseconds, log-linear buckets (64 per power of two, so a
// percentile is within 1.6 % of the true value) up to about 70 minutes; a
// run of millions of samples costs a few kilobytes, not a sorted vector.
class LatencyHistogram {
public:
    void add(int64_t micros) {
        const uint64_t v = micros < 0 ? 0 : static_cast<uint64_t>(micros);
        ++counts_[bucketOf(v)];
        ++total_;
    }
    void merge(const LatencyHistogram& other) {
        for (size_t i = 0; i < counts_.size(); ++i) {
            counts_[i] += other.counts_[i];
        }
        total_ += other.total_;
    }
    uint64_t count() const { return total_; }
    // The value at fraction `p` (0..1) in milliseconds; 0 without samples.
    double percentileMs(double p) const {
        if (total_ == 0) {
            return 0;
        }
        const auto rank = static_cast<uint64_t>(p * static_cast<double>(total_ - 1)) + 1;
        uint64_t seen = 0;
        for (size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen >= rank) {
                return static_cast<double>(upperBound(i)) / 1000.0;
            }
        }
        return static_cast<double>(upperBound(counts_.size() - 1)) / 1000.0;
    }

private:
    static constexpr unsigned kSubBits = 6;
    static constexpr unsigned kTop = 32;
    static constexpr size_t kBuckets = (kTop - kSubBits + 1) << kSubBits;

    static size_t bucketOf(uint64_t v) {
        if (v < (1u << kSubBits)) {
            return static_cast<size_t>(v);
        }
        const unsigned magnitude = std::min<unsigned>(63 - static_cast<unsigned>(std::countl_zero(v)), kTop - 1);
        const unsigned shift = magnitude - kSubBits;
        const uint64_t sub = std::min<uint64_t>((v >> shift) - (1u << kSubBits), (1u << kSubBits) - 1);
        return static_cast<size_t>(((shift + 1) << kSubBits) + sub);
    }
    static uint64_t upperBound(size_t bucket) {
        if (bucket < (1u << kSubBits)) {
            return bucket;
        }
        const size_t shift = (bucket >> kSubBits) - 1;
        const uint64_t sub = bucket & ((1u << kSubBits) - 1);
        return (((1u << kSubBits) + sub + 1) << shift) - 1;
    }

    std::array<uint64_t, kBuckets> counts_{};
    uint64_t total_ = 0;
};

}  // namespace corvane::bench
