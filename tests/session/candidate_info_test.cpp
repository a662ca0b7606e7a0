/*
 * Tests the parsing of candidate lines into kind, protocol and address, the naming of candidate
 * kinds and the count summary. Parsing tolerates leading spaces, tabs and repeated spaces,
 * lowercases the protocol and joins address and port as "ip:port". Any field that is missing
 * becomes "?". The summary always lists the three kinds in a fixed order, with zero for those
 * absent, and appends a warning only when there is no relay.
 */
#include "app/session/candidate_info.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct InfoCase {
    const char* line;
    const char* type;
    const char* protocol;
    const char* address;
};

class CandInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(CandInfoTest, ReadsTypeProtocolAndAddress) {
    const CandInfo info = _candInfo(QString::fromUtf8(GetParam().line));
    EXPECT_EQ(info.type, QString::fromUtf8(GetParam().type));
    EXPECT_EQ(info.protocol, QString::fromUtf8(GetParam().protocol));
    EXPECT_EQ(info.address, QString::fromUtf8(GetParam().address));
}

// A line cut after the address gives address "?". With only two fields, or an empty line, all
// three are "?".
INSTANTIATE_TEST_SUITE_P(
    Lines, CandInfoTest,
    ::testing::Values(
        InfoCase{"candidate:1 1 UDP 2015363327 192.168.1.5 54321 typ host", "host", "udp", "192.168.1.5:54321"},
        InfoCase{"  candidate:7 1 TCP 1015 10.0.0.1 9 typ srflx raddr 0.0.0.0 rport 0 tcptype active", "srflx",
                 "tcp", "10.0.0.1:9"},
        InfoCase{"candidate:2 1\tudp  5 203.0.113.9 3478 typ relay", "relay", "udp", "203.0.113.9:3478"},
        InfoCase{"candidate:2 1 UDP 5 1.2.3.4 99 typ", "?", "udp", "1.2.3.4:99"},
        InfoCase{"candidate:2 1 UDP 5 1.2.3.4", "?", "udp", "?"},
        InfoCase{"candidate:2 1", "?", "?", "?"},
        InfoCase{"", "?", "?", "?"}));

TEST(CandKindRu, NamesKnownTypesAndPassesOthers) {
    EXPECT_EQ(_candKindRu("host"), QStringLiteral("локальный"));
    EXPECT_EQ(_candKindRu("srflx"), QStringLiteral("через STUN"));
    EXPECT_EQ(_candKindRu("relay"), QStringLiteral("через TURN-релей"));
    EXPECT_EQ(_candKindRu("prflx"), QStringLiteral("peer-reflexive"));
    EXPECT_EQ(_candKindRu("?"), QStringLiteral("?"));
}

// Kinds other than host, srflx and relay, such as "?", are left out of the counts.
TEST(CandSummary, CountsAndWarnsWithoutRelay) {
    EXPECT_EQ(_candSummary({}), QStringLiteral("нет ни одного"));
    EXPECT_EQ(_candSummary({{"host", 2}, {"srflx", 1}}), QStringLiteral("локальных 2, STUN 1, релей 0  (⚠ РЕЛЕЯ НЕТ)"));
    EXPECT_EQ(_candSummary({{"relay", 3}, {"?", 1}}), QStringLiteral("локальных 0, STUN 0, релей 3"));
}

}  // namespace
}  // namespace corvane
