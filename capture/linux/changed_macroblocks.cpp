/*
 * Keeps one flag per macroblock together with a running count of set flags, so changedCount and
 * anyUnchanged take constant time. resize must come before mark, because mark indexes flags_ by
 * columns_.
 */
#include "capture/linux/changed_macroblocks.h"

#include <algorithm>

namespace corvane::linux_capture {

void ChangedMacroblocks::resize(int width, int height) {
    width_ = width;
    height_ = height;
    // Rounds up: a width of 1920 gives 120 columns, and a height of 1080 gives 68 rows, the last
    // one partial.
    columns_ = (width + kMacroblockSize - 1) / kMacroblockSize;
    rows_ = (height + kMacroblockSize - 1) / kMacroblockSize;
    flags_.assign(static_cast<size_t>(columns_) * rows_, 0);
    markAll();
}

void ChangedMacroblocks::mark(const PixelRect& r) {
    const PixelRect inside = intersect(r, {0, 0, width_, height_});
    if (inside.empty()) {
        return;
    }
    // The last column and row come from the last pixel covered. For example, x 10 with width 20
    // ends at pixel 29, giving columns 0 and 1.
    const int column1 = (inside.x + inside.width - 1) / kMacroblockSize;
    const int row1 = (inside.y + inside.height - 1) / kMacroblockSize;
    for (int row = inside.y / kMacroblockSize; row <= row1; ++row) {
        uint8_t* flag = flags_.data() + static_cast<size_t>(row) * columns_;
        for (int column = inside.x / kMacroblockSize; column <= column1; ++column) {
            // Only flags that go from 0 to 1 are counted, so marking a region twice does not
            // inflate the count.
            changedCount_ += flag[column] == 0 ? 1 : 0;
            flag[column] = 1;
        }
    }
}

void ChangedMacroblocks::markAll() {
    std::fill(flags_.begin(), flags_.end(), uint8_t{1});
    changedCount_ = flags_.size();
}

void ChangedMacroblocks::clear() {
    std::fill(flags_.begin(), flags_.end(), uint8_t{0});
    changedCount_ = 0;
}

}  // namespace corvane::linux_capture
