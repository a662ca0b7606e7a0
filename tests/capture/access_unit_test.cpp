/*
 * Tests three helpers. containsNalType scans H.264 Annex B start codes for a NAL unit type.
 * assembleAccessUnit prepends a cached sequence header where a unit needs it and decides the key
 * flag. monitorLabel names a screen. The NAL cases pin the exact bounds of the scan. The assembly
 * cases show that the header is added unless the unit has its own SPS, and that key comes from an
 * IDR or from the clean-point flag.
 */
#include "capture/access_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/monitor_label.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

struct NalCase {
    const char* name;
    Bytes bytes;
    int type;
    bool found;
};

class NalScanTest : public ::testing::TestWithParam<NalCase> {};

TEST_P(NalScanTest, FindsNalTypeOnlyAtValidPositions) {
    const NalCase& c = GetParam();
    // The type is the low five bits of the header byte: 0x25 & 0x1F and 0x65 & 0x1F both give 5,
    // while 0x41 gives 1.
    EXPECT_EQ(containsNalType(c.bytes, c.type), c.found) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    StartCodes, NalScanTest,
    ::testing::Values(
        NalCase{"idr after 4-byte start code", {0, 0, 0, 1, 0x65, 0x88, 0x80}, 5, true},
        NalCase{"idr after 3-byte start code", {0, 0, 1, 0x65, 0x88, 0x80}, 5, true},
        NalCase{"nal_ref_idc bits ignored", {0, 0, 1, 0x25, 0x88, 0x80}, 5, true},
        NalCase{"p slice is not idr", {0, 0, 0, 1, 0x41, 0x9A, 0x02}, 5, false},
        NalCase{"sps found", {0, 0, 0, 1, 0x67, 0x64, 0x00}, 7, true},
        NalCase{"idr later in the unit", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x11}, 5, true},
        // The scan stops where p + 4 reaches the size: a start code in the last
        // four bytes is not looked at, even if its header byte exists.
        NalCase{"start code too near the end", {0x11, 0x22, 0, 0, 1, 0x65}, 5, false},
        NalCase{"header byte outside the buffer", {0x11, 0, 0, 0, 1}, 5, false},
        NalCase{"four bytes only", {0, 0, 1, 0x65}, 5, false}, NalCase{"empty", {}, 5, false},
        NalCase{"no start code", {0, 1, 0x65, 0, 2, 0x65, 7, 7}, 5, false}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so spaces, dashes and
        // digits-with-bytes text become '_'.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// 0x67 is an SPS (type 7), 0x68 a PPS (type 8), 0x65 an IDR slice (type 5) and 0x41 a non-IDR
// slice (type 1).
const Bytes kHeader = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEE, 0x3C};
const Bytes kIdrWithSps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x65, 0x88, 0x80};
const Bytes kPSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03};
const Bytes kIdrAlone = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x40};

struct AssembleCase {
    const char* name;
    Bytes bytes;
    bool cleanPoint;
    Bytes header;
    Bytes expected;
    bool key;
};

Bytes join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Trace: kPSlice has no SPS, so kHeader is prepended, and it is key only when cleanPoint is set;
// kIdrAlone also gets the header and is key from its type 5.
TEST(AssembleAccessUnit, SequenceHeaderRules) {
    const std::vector<AssembleCase> cases = {
        {"unit with its own sps is unchanged", kIdrWithSps, false, kHeader, kIdrWithSps, true},
        {"p slice gets the cached header", kPSlice, false, kHeader, join(kHeader, kPSlice), false},
        {"idr without sps gets the header", kIdrAlone, false, kHeader, join(kHeader, kIdrAlone),
         true},
        {"no header available: unchanged", kPSlice, false, {}, kPSlice, false},
        {"clean point marks key", kPSlice, true, kHeader, join(kHeader, kPSlice), true},
    };
    for (const AssembleCase& c : cases) {
        const EncodedFrame frame = assembleAccessUnit(c.bytes, c.cleanPoint, c.header);
        EXPECT_EQ(frame.data, c.expected) << c.name;
        EXPECT_EQ(frame.key, c.key) << c.name;
    }
}

TEST(MonitorLabel, PrimaryScreenIsMarked) {
    // The label shows the index plus one; only the call for index 0 at (0, 0) is marked primary,
    // and a negative x is just another screen.
    EXPECT_EQ(monitorLabel(0, 0, 0, 1920, 1080), "1: 1920x1080 (основной)");
    EXPECT_EQ(monitorLabel(1, 1920, 0, 1280, 1024), "2: 1280x1024");
    EXPECT_EQ(monitorLabel(2, -1280, 0, 1280, 720), "3: 1280x720");
}

}  // namespace
}  // namespace corvane
