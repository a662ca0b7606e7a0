// The map of changed macroblocks: every macroblock a converted rectangle
// touches is changed, no other.
#include "capture/linux/changed_macroblocks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::linux_capture {
namespace {

// 7 × 5 macroblocks, the last column 4 pixels wide and the last row 2 high.
constexpr int kWidth = 100;
constexpr int kHeight = 66;

using Cells = std::set<std::pair<int, int>>;  // column, row

// Collects (column, row) pairs; the set makes the comparison independent of the order of marking.
Cells changedCells(const ChangedMacroblocks& map) {
    Cells cells;
    for (int row = 0; row < map.rows(); ++row) {
        for (int column = 0; column < map.columns(); ++column) {
            if (map.changed(column, row)) {
                cells.insert({column, row});
            }
        }
    }
    return cells;
}

TEST(ChangedMacroblocks, RectanglesMarkTheMacroblocksTheyTouch) {
    const struct {
        std::string name;
        std::vector<PixelRect> rects;
        Cells expected;
    } cases[] = {
        {"one pixel at the origin", {{0, 0, 1, 1}}, {{0, 0}}},
        {"last pixel of a macroblock", {{15, 15, 1, 1}}, {{0, 0}}},
        {"two pixels across a vertical edge", {{15, 3, 2, 1}}, {{0, 0}, {1, 0}}},
        {"odd size across both edges", {{13, 29, 5, 7}}, {{0, 1}, {1, 1}, {0, 2}, {1, 2}}},
        {"exactly one macroblock", {{32, 16, 16, 16}}, {{2, 1}}},
        {"partial macroblocks at the right and bottom", {{97, 65, 3, 1}}, {{6, 4}}},
        {"past the picture, clipped", {{90, 60, 40, 40}}, {{5, 3}, {6, 3}, {5, 4}, {6, 4}}},
        {"left of and above the picture, clipped", {{-10, -10, 12, 12}}, {{0, 0}}},
        {"outside the picture", {{100, 0, 5, 5}, {0, 66, 5, 5}, {-5, 0, 5, 5}}, {}},
        {"empty", {{40, 40, 0, 9}}, {}},
        // The pointer's old place is converted clean, its new place with the pointer.
        {"pointer moved",
         {{30, 2, 18, 24}, {60, 40, 18, 24}},
         {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {3, 3}, {4, 3}}},
        {"overlapping", {{0, 0, 20, 20}, {10, 10, 20, 20}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    // A fresh map for each case; clear follows resize because a resized map reports every
    // macroblock as changed.
    for (const auto& c : cases) {
        ChangedMacroblocks map;
        map.resize(kWidth, kHeight);
        ASSERT_EQ(map.columns(), 7);
        ASSERT_EQ(map.rows(), 5);
        map.clear();
        for (const PixelRect& r : c.rects) {
            map.mark(r);
        }
        EXPECT_EQ(changedCells(map), c.expected) << c.name;
        // No case covers all 35 macroblocks, so some always stay unchanged.
        EXPECT_TRUE(map.anyUnchanged()) << c.name;
    }
}

TEST(ChangedMacroblocks, NewPictureAndMarkAllChangeEverythingUntilCleared) {
    ChangedMacroblocks map;
    map.resize(kWidth, kHeight);
    // Right after resize, all 7 × 5 = 35 macroblocks count as changed.
    EXPECT_EQ(changedCells(map).size(), 35u);
    EXPECT_FALSE(map.anyUnchanged());

    map.clear();
    EXPECT_TRUE(changedCells(map).empty());
    // One rectangle covering the whole picture leaves nothing unchanged.
    map.mark({0, 0, kWidth, kHeight});
    EXPECT_FALSE(map.anyUnchanged());

    map.clear();
    map.mark({20, 20, 1, 1});
    // markAll changes everything, whatever was marked before.
    map.markAll();
    EXPECT_FALSE(map.anyUnchanged());
    // Marking again what is already marked counts once.
    map.clear();
    map.mark({20, 20, 1, 1});
    map.mark({21, 21, 1, 1});
    // Height 64 covers rows 0 to 3, leaving the seven macroblocks of row 4; the two single pixels
    // fall in macroblock (1, 1), already inside this rectangle, giving 35 − 7 = 28.
    map.mark({0, 0, kWidth, 64});  // all but the last row
    EXPECT_TRUE(map.anyUnchanged());
    EXPECT_EQ(changedCells(map).size(), 35u - 7u);
}

}  // namespace
}  // namespace corvane::linux_capture
