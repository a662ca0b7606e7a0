// Which 16 × 16 macroblocks of the encoder's kept picture were written since
// the last encoded frame. An encoder that takes hints skips the analysis of
// the others: they still show what the previous frame showed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/linux/picture_rect.h"

namespace corvane::linux_capture {

inline constexpr int kMacroblockSize = 16;

class ChangedMacroblocks {
public:
    // A picture of this size (partial macroblocks at the right and bottom
    // count whole); everything counts as changed.
    void resize(int width, int height);
    // Every macroblock that r touches (picture coordinates, clipped).
    void mark(const PixelRect& r);
    void markAll();
    // After a frame was encoded from the picture: nothing has changed since.
    void clear();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool changed(int column, int row) const {
        return flags_[static_cast<size_t>(row) * columns_ + column] != 0;
    }
    int changedCount() const { return static_cast<int>(changedCount_); }
    // Whether some macroblock is unchanged; false for an empty picture.
    bool anyUnchanged() const { return changedCount_ < flags_.size(); }

private:
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<uint8_t> flags_;  // row by row, non-zero: changed
    size_t changedCount_ = 0;
};

}  // namespace corvane::linux_capture
