// The server's parsers and small policies, without a network.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <variant>

#include "server/accounts/bodies.h"
#include "server/accounts/confirmation.h"
#include "server/accounts/throttle.h"
#include "server/core/address_set.h"
#include "server/core/config.h"
#include "server/core/crypto.h"
#include "server/core/keyed_hmac.h"
#include "server/core/json_scan.h"
#include "server/http/websocket.h"
#include "server/rendezvous/protocol.h"
#include "server/tls/local_deploy.h"

namespace corvane {
namespace {

using namespace rendezvous;

// A register keeps its id and key, and a non-string id counts as absent. The relayed text drops
// the client's own "from" and "to" and sets the sender's id; the expected texts list keys
// alphabetically.
TEST(RendezvousProtocol, ParsesEachClientMessage) {
    const auto reg = parseClientMessage(R"({"type":"register","id":"123456789","key":"k","ver":"1.0.58+58"})");
    ASSERT_TRUE(std::holds_alternative<RegisterMessage>(reg));
    EXPECT_EQ(std::get<RegisterMessage>(reg).id, "123456789");
    EXPECT_EQ(std::get<RegisterMessage>(reg).key, "k");

    const auto bare = parseClientMessage(R"({"type":"register","id":123})");
    ASSERT_TRUE(std::holds_alternative<RegisterMessage>(bare));
    EXPECT_FALSE(std::get<RegisterMessage>(bare).id) << "a numeric id counts as absent";

    const auto relay = parseClientMessage(R"({"type":"connect-response","to":"2","accepted":false,"from":"9"})");
    ASSERT_TRUE(std::holds_alternative<RelayMessage>(relay));
    EXPECT_EQ(relayedText(std::get<RelayMessage>(relay), "1"),
              R"({"accepted":false,"from":"1","type":"connect-response"})");

    const auto bye = parseClientMessage(R"({"type":"bye","to":"2","data":{"x":1}})");
    ASSERT_TRUE(std::holds_alternative<RelayMessage>(bye));
    // A bye is relayed without its data.
    EXPECT_EQ(relayedText(std::get<RelayMessage>(bye), "1"), R"({"from":"1","type":"bye"})");

    // Presence drops non-string and empty ids and repeats, keeping first occurrences:
    // ["1","2","1",3,null,""] becomes ["1","2"].
    const auto presence = parseClientMessage(R"({"type":"presence","ids":["1","2","1",3,null,""]})");
    ASSERT_TRUE(std::holds_alternative<PresenceMessage>(presence));
    EXPECT_EQ(std::get<PresenceMessage>(presence).ids, (std::vector<std::string>{"1", "2"}));
}

TEST(RendezvousProtocol, IgnoresMalformedMessages) {
    // Each text must come back as monostate, meaning it is ignored. The list covers bad JSON,
    // non-objects, missing or mistyped fields, the server-side type registered, a changed key
    // case, and a valid object followed by text (the last two literals concatenate).
    const char* const ignored[] = {
        "",
        "null",
        "[]",
        R"({"type":"signal","to":"2"})",
        R"({"type":"signal","to":"2","data":[1]})",
        R"({"type":"connect-request","to":2,"data":{}})",
        R"({"type":"connect-request","data":{}})",
        R"({"type":"connect-response","to":"2","accepted":"true"})",
        R"({"type":"connect-response","to":"2"})",
        R"({"type":"presence","ids":{}})",
        R"({"type":"registered","id":"1"})",
        R"({"TYPE":"register"})",
        R"({"type":"signal","to":"2","data":{}})"
        "trailing",
    };
    for (const char* text : ignored) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(parseClientMessage(text))) << text;
    }
    // 100 nested arrays inside data go far past the 34 levels the parser refuses in the next test,
    // so the message is ignored.
    std::string deep = R"({"type":"signal","to":"2","data":)";
    deep += std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseClientMessage(deep)));
    // A target id of 65 digits is refused.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        parseClientMessage(R"({"type":"signal","to":")" + std::string(65, '1') + R"(","data":{}})")));
}

TEST(RendezvousProtocol, OnePassCheckAcceptsWhatTheParserAccepts) {
    // deep has 33 brackets on each side. The cases drop one of each and wrap the rest in an
    // object, so the object plus 32 arrays make 33 levels, which is accepted; tooDeep gives 34
    // levels, which is refused.
    const std::string deep = std::string(33, '[') + std::string(33, ']');
    const std::string tooDeep = std::string(34, '[') + std::string(34, ']');
    // Numbers beyond a double's range are invalid: 1e309 and a 1 followed by 309 zeros exceed it.
    // 1e-400 becomes zero and a 1 followed by 307 zeros fits. The 10-byte text with an embedded
    // NUL is valid because both checks stop at the NUL.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {R"({})", true},
        {" \t\r\n{ \"a\" : [ 1 , -0.5e+3 , true , false , null , { } , [ ] ] } ", true},
        {"\xEF\xBB\xBF{\"bom\":1}", true},
        {R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})", true},
        {"{\"utf8\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true},
        {"{\"deep\":" + deep.substr(1, deep.size() - 2) + "}", true},
        {"{\"deep\":" + tooDeep.substr(1, tooDeep.size() - 2) + "}", false},
        {R"([])", false},
        {R"({"a":1,})", false},
        {R"({"a" 1})", false},
        {R"({'a':1})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":.5})", false},
        {R"({"a":1e})", false},
        {R"({"a":tru})", false},
        {R"({"a":"\x"})", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00"})", false},
        {R"({"a":"\ud800\u0041"})", false},
        {"{\"a\":\"\x01\"}", false},
        {"{\"a\":\"\xC0\xAF\"}", false},      // overlong
        {"{\"a\":\"\xED\xA0\x80\"}", false},  // a surrogate in UTF-8
        {"{\"a\":\"\xF4\x90\x80\x80\"}", false},  // above U+10FFFF
        {"{\"a\":\"\xE2\x82\"}", false},      // cut short
        {R"({"a":1} {})", false},
        {std::string("{\"a\":1}\0{}", 10), true},  // the parser stops at a NUL byte
        {R"({"a":"open)", false},
        {R"({"a":-1.5e32345})", false},  // beyond a double's range
        {R"({"a":1e309})", false},
        {"{\"a\":1" + std::string(309, '0') + "}", false},
        {R"({"a":1e-400})", true},  // below it: zero
        {R"({"a":1.7976931348623157e308})", true},
        {"{\"a\":1" + std::string(307, '0') + "}", true},
    };
    // The one-pass scanner and the full parser are held to the same expectation, so any case where
    // they disagree fails.
    for (const auto& c : cases) {
        JsonMembers members;
        EXPECT_EQ(scanJsonObject(c.text, members), c.valid) << c.text;
        EXPECT_EQ(parseJsonObject(c.text).has_value(), c.valid) << "the parser disagrees: " << c.text;
    }
}

TEST(RendezvousProtocol, RelayedDataGoesOnAsReceived) {
    // The data value must be passed on byte for byte, keeping its spacing, 1.50 and -0, rather
    // than being written out again.
    const std::string data = R"({ "sdp" : "v=0\r\n\u00e9", "n":[1.50,-0,1e300] ,"b":{"z":1,"a":2}})";
    const auto relay = parseClientMessage(R"({"to":"2","data":)" + data + R"(,"type":"signal","to":"3"})");
    ASSERT_TRUE(std::holds_alternative<RelayMessage>(relay));
    EXPECT_EQ(std::get<RelayMessage>(relay).to, "3") << "the last of repeated keys counts, as for the parser";
    EXPECT_EQ(relayedText(std::get<RelayMessage>(relay), "1"), R"({"data":)" + data + R"(,"from":"1","type":"signal"})");

    // Escaped keys and values mean what they spell.
    const auto escaped = parseClientMessage(R"({"t\u0079pe":"si\u0067nal","\u0074o":"12\u0033","data":{}})");
    ASSERT_TRUE(std::holds_alternative<RelayMessage>(escaped));
    EXPECT_EQ(std::get<RelayMessage>(escaped).to, "123");
    EXPECT_EQ(std::get<RelayMessage>(escaped).type, "signal");
}

// A client frame: FIN and the opcode in `first`, the payload masked.
std::string clientFrame(uint8_t first, const std::string& payload, bool masked = true) {
    std::string out(1, static_cast<char>(first));
    const size_t n = payload.size();
    const char maskBit = masked ? static_cast<char>(0x80) : 0;
    // A length below 126 uses the 7-bit field. Below 65536 it uses marker 126 plus 16 bits, and
    // anything larger uses 127 plus 64 bits, big-endian. For example, 300 bytes gives 0xFE (mask
    // bit | 126), 0x01, 0x2C.
    if (n < 126) {
        out += static_cast<char>(maskBit | static_cast<char>(n));
    } else if (n < 65536) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff);
        }
    }
    // The fixed four-byte mask is XORed over the payload, cycling with i & 3.
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) {
        out.append(mask, 4);
    }
    for (size_t i = 0; i < n; ++i) {
        out += masked ? static_cast<char>(payload[i] ^ mask[i & 3]) : payload[i];
    }
    return out;
}

TEST(WebSocketFrames, ParsesAndRefusesClientFrames) {
    struct Case {
        const char* name;
        std::string bytes;
        WsParse expected;
        WsOpcode opcode = WsOpcode::Text;
        std::string payload = {};
    };
    const std::string big(70000, 'x');
    // "half a header" cuts a 300-byte frame, whose header is 2 + 2 + 4 = 8 bytes, after 3 bytes.
    // "half a payload" keeps only 8 of the 11 bytes of "hello". 0xC1 sets a reserved bit, opcode 3
    // is unassigned, and 0x09 is a ping without FIN. A 126-byte ping exceeds the 125 bytes a
    // control frame may carry.
    const Case cases[] = {
        {"text", clientFrame(0x81, "hello"), WsParse::Frame, WsOpcode::Text, "hello"},
        {"16-bit length", clientFrame(0x81, std::string(300, 'a')), WsParse::Frame, WsOpcode::Text,
         std::string(300, 'a')},
        {"ping", clientFrame(0x89, "p"), WsParse::Frame, WsOpcode::Ping, "p"},
        {"first fragment", clientFrame(0x01, "par"), WsParse::Frame, WsOpcode::Text, "par"},
        {"half a header", clientFrame(0x81, std::string(300, 'a')).substr(0, 3), WsParse::NeedMore},
        {"half a payload", clientFrame(0x81, "hello").substr(0, 8), WsParse::NeedMore},
        {"unmasked", clientFrame(0x81, "hello", false), WsParse::ProtocolError},
        {"reserved bit", clientFrame(0xC1, "hello"), WsParse::ProtocolError},
        {"unknown opcode", clientFrame(0x83, "hello"), WsParse::ProtocolError},
        {"fragmented ping", clientFrame(0x09, "p"), WsParse::ProtocolError},
        {"long ping", clientFrame(0x89, std::string(126, 'p')), WsParse::ProtocolError},
        // Refused from the header alone, before the payload is buffered.
        {"over the limit", clientFrame(0x81, big).substr(0, 14), WsParse::TooBig},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::string bytes = tc.bytes;
        WsFrame frame;
        size_t used = 0;
        ASSERT_EQ(parseClientFrame(bytes.data(), bytes.size(), 65536, frame, used), tc.expected);
        if (tc.expected == WsParse::Frame) {
            EXPECT_EQ(frame.opcode, tc.opcode);
            EXPECT_EQ(frame.payload, tc.payload);
            // A complete frame consumes every byte given.
            EXPECT_EQ(used, bytes.size());
        }
    }
}

TEST(WebSocketFrames, ServerFramesAndHandshakeKey) {
    // The sizes straddle the length-encoding boundaries at 125/126 and 65535/65536, so
    // serverFrameSize is checked for each header form.
    for (const size_t n : {0u, 125u, 126u, 65535u, 65536u}) {
        std::string out;
        appendServerFrame(out, WsOpcode::Text, std::string(n, 'z'));
        EXPECT_EQ(out.size(), serverFrameSize(n)) << n;
        EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x81);
        EXPECT_EQ(static_cast<uint8_t>(out[1]) & 0x80, 0) << "server frames are not masked";
    }
    std::string close;
    appendCloseFrame(close, WsClose::PolicyViolation, "replaced");
    // 0x88 is FIN plus close and 0x0a is the length 10 (2 code bytes and 8 of "replaced"). 0x03
    // 0xf0 is close code 1008.
    EXPECT_EQ(close, std::string("\x88\x0a\x03\xf0replaced", 12));
    // The handshake example from RFC 6455, section 1.3.
    EXPECT_EQ(websocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(AccountBodies, EmailsAreNormalisedOrRefused) {
    EXPECT_EQ(accounts::normalizeEmail("Ann@Example.ORG"), "ann@example.org");
    for (const char* bad : {"", "ann", "@example.org", "ann@", "ann@example", "ann@.org", "ann@example.org.",
                            "a@b@example.org", "ann @example.org", "ann@exa\nmple.org", "a<b>@example.org"}) {
        EXPECT_FALSE(accounts::normalizeEmail(bad)) << bad;
    }
    // A 256-character address is refused.
    EXPECT_FALSE(accounts::normalizeEmail(std::string(250, 'a') + "@x.org"));
}

TEST(AccountBodies, PasswordsCountCharacters) {
    // The length counts characters, not bytes: "пароль12" is 14 bytes in UTF-8 but 8 characters,
    // and "日本語" is 9 bytes but 3 characters.
    EXPECT_EQ(accounts::passwordLength("12345678"), 8u);
    EXPECT_EQ(accounts::passwordLength("пароль12"), 8u);
    EXPECT_EQ(accounts::passwordLength("日本語"), 3u);
}

TEST(AccountBodies, BookAndFeedbackBodies) {
    // A null name becomes empty, and deviceId must be a string.
    EXPECT_EQ(accounts::parseBookAdd(R"({"deviceId":"1","name":null})")->name, "");
    EXPECT_FALSE(accounts::parseBookAdd(R"({"deviceId":1,"name":"x"})"));
    EXPECT_FALSE(accounts::parseBookAdd(R"({"deviceId":"1","name":5})"));
    EXPECT_EQ(accounts::parseBookDelete(R"({"id":42})"), 42);
    // A fractional id is truncated, 42.9 to 42, while a string id or 1e300 is refused.
    EXPECT_EQ(accounts::parseBookDelete(R"({"id":42.9})"), 42);
    EXPECT_FALSE(accounts::parseBookDelete(R"({"id":"42"})"));
    EXPECT_FALSE(accounts::parseBookDelete(R"({"id":1e300})"));
    EXPECT_TRUE(accounts::parseFeedback(R"({"type":"idea","message":"m"})"));
    EXPECT_FALSE(accounts::parseFeedback(R"({"type":"other","message":"m"})"));
}

TEST(Confirmation, TokensAreBoundToSecretAddressAndTime) {
    // The last argument acts as a deadline: at 999 the token gives back its address, and at 1000
    // it is refused. A wrong secret, a changed character or a malformed token are refused too.
    const std::string token = accounts::makeConfirmationToken("secret", "a@example.org", 1000);
    EXPECT_EQ(accounts::checkConfirmationToken("secret", token, 999), "a@example.org");
    EXPECT_FALSE(accounts::checkConfirmationToken("secret", token, 1000));
    EXPECT_FALSE(accounts::checkConfirmationToken("other", token, 999));
    std::string forged = token;
    // Character 2 becomes A or B, whichever differs from it, so the token always changes.
    forged[2] = forged[2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(accounts::checkConfirmationToken("secret", forged, 999));
    EXPECT_FALSE(accounts::checkConfirmationToken("secret", "", 0));
    EXPECT_FALSE(accounts::checkConfirmationToken("secret", "a.b.c", 0));
}

// The prepared key signs like the one-shot HMAC, message after message
// (RFC 4231 cases 2 and 6: a short key, and one longer than a block).
TEST(KeyedHmac, SignsEveryMessageLikeTheOneShotHmac) {
    struct Case {
        std::string key;
        std::string data;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        KeyedHmacSha256 keyed(c.key);
        // Three rounds on one keyed object show that signing leaves no state behind. Inputs of 0,
        // 100 and 200 'x' bytes are also compared with the one-shot hmacSha256.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(hexEncode(keyed.sign(c.data)), c.hex) << "round " << round;
            EXPECT_EQ(keyed.sign(std::string(round * 100, 'x')), hmacSha256(c.key, std::string(round * 100, 'x')));
        }
    }
}

TEST(Throttle, BlocksAtTheLimitUntilTheWindowEnds) {
    // The limit is 3 attempts per 60 s. record reports true once the third attempt lands at time
    // 2, and the key stays blocked through 59 and is free at 60, when the window opened at 0 ends.
    // Other keys are unaffected.
    accounts::Throttle t(3, 60);
    EXPECT_FALSE(t.record("k", 0));
    EXPECT_FALSE(t.record("k", 1));
    EXPECT_FALSE(t.blocked("k", 2));
    EXPECT_TRUE(t.record("k", 2));
    EXPECT_TRUE(t.blocked("k", 59));
    EXPECT_FALSE(t.blocked("other", 59));
    EXPECT_FALSE(t.blocked("k", 60));
    // reset clears the key's history even right after a new attempt.
    t.record("k", 61);
    t.reset("k");
    EXPECT_FALSE(t.blocked("k", 62));
}

TEST(Throttle, ReserveCountsAndChecksInOneStep) {
    accounts::Throttle t(3, 60);
    // reserve adds the given count only if the total stays within the limit: 1 + 2 = 3 passes, and
    // a fourth attempt fails.
    EXPECT_TRUE(t.reserve("k", 0));
    EXPECT_TRUE(t.reserve("k", 0, 2));
    EXPECT_FALSE(t.reserve("k", 0)) << "a fourth attempt in the window";
    t.forgive("k");
    EXPECT_TRUE(t.reserve("k", 1));
    // A refused reserve counts nothing: 4 at once fails, then 3 still passes for the same key.
    EXPECT_FALSE(t.reserve("big", 0, 4)) << "more than the limit at once";
    EXPECT_TRUE(t.reserve("big", 0, 3));
    EXPECT_TRUE(t.reserve("k", 60)) << "a new window";
}

TEST(Throttle, FullTableForgetsTheLeastRecentlyUsedKey) {
    // The limit is 2 per 600 s, with room for 3 keys. Touching busy after each new key keeps it
    // most recently used, so only flood keys are evicted, and the evicted flood0 starts with no
    // history.
    accounts::Throttle t(2, 600, 3);
    t.record("busy", 0);
    t.record("busy", 0);
    ASSERT_TRUE(t.blocked("busy", 1));
    // A flood of fresh keys pushes out only the ones not seen lately.
    for (int i = 0; i < 10; ++i) {
        t.record("flood" + std::to_string(i), 1);
        t.record("busy", 1);
    }
    EXPECT_TRUE(t.blocked("busy", 2)) << "the busy key lost its history";
    EXPECT_FALSE(t.blocked("flood0", 2));
    EXPECT_TRUE(t.reserve("flood0", 2)) << "an evicted key starts over";
}

TEST(Throttle, AddressKeysGroupIpv6ByItsSlash64) {
    // An IPv4-mapped address reduces to the plain IPv4 address. Other IPv6 addresses reduce to
    // their /64, so one network shares a key, and unparsable text is used as it stands.
    const struct {
        const char* ip;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"unknown", "unknown"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(accounts::addressKey(tc.ip), tc.key) << tc.ip;
    }
}

TEST(AddressSet, MatchesAddressesAndPrefixes) {
    const auto set = AddressSet::parse("127.0.0.1, ::1,10.0.0.0/8,2001:db8::/32");
    ASSERT_TRUE(set);
    for (const char* ip : {"127.0.0.1", "::ffff:127.0.0.1", "::1", "10.200.3.4", "2001:db8:ffff::5"}) {
        EXPECT_TRUE(set->contains(ip)) << ip;
    }
    for (const char* ip : {"127.0.0.2", "11.0.0.1", "2001:db9::1", "::2", "unknown", ""}) {
        EXPECT_FALSE(set->contains(ip)) << ip;
    }
    // An empty list parses into a set that contains nothing.
    EXPECT_FALSE(AddressSet::parse("")->contains("127.0.0.1"));
    // Host names, prefix lengths beyond 32 or 128, and missing or non-numeric lengths all make
    // parsing fail.
    for (const char* bad : {"localhost", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "1.2.3.4/-1"}) {
        EXPECT_FALSE(AddressSet::parse(bad)) << bad;
    }
}

TEST(Config, CommandLineAndEnvironment) {
    // The environment is set just before parsing and unset right after, so later tests do not see
    // it. The command-line host overrides the environment's, while the secret comes only from the
    // environment.
    setenv("CORVANE_TURN_SECRET", "from-env", 1);
    setenv("CORVANE_TURN_HOST", "env.example.org", 1);
    const char* argv[] = {"corvane-server", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--listen", "[::1]:9000",
                          "--turn-host", "cli.example.org", "--auto-verify"};
    const auto parsed = parseCommandLine(static_cast<int>(std::size(argv)), argv);
    unsetenv("CORVANE_TURN_SECRET");
    unsetenv("CORVANE_TURN_HOST");
    ASSERT_EQ(parsed.mode, ParsedCommandLine::Mode::Serve) << parsed.text;
    // The brackets around the IPv6 listen address are stripped.
    EXPECT_EQ(parsed.config.listenAddress, "::1");
    EXPECT_EQ(parsed.config.listenPort, 9000);
    EXPECT_EQ(parsed.config.turn.host, "cli.example.org") << "the command line wins";
    EXPECT_EQ(parsed.config.turn.secret, "from-env");
    EXPECT_TRUE(parsed.config.autoVerify);

    const char* openRedis[] = {"corvane-server", "--tls-cert", "c", "--tls-key", "k", "--redis", "redis://10.0.0.5:6379"};
    EXPECT_EQ(parseCommandLine(7, openRedis).mode, ParsedCommandLine::Mode::Error);
    const char* insecure[] = {"corvane-server", "--tls-cert", "c", "--tls-key", "k", "--redis", "redis://10.0.0.5:6379",
                              "--redis-insecure"};
    EXPECT_EQ(parseCommandLine(8, insecure).mode, ParsedCommandLine::Mode::Serve);
    const char* withPassword[] = {"corvane-server", "--tls-cert", "c", "--tls-key", "k", "--redis", "redis://:pw@10.0.0.5"};
    EXPECT_EQ(parseCommandLine(7, withPassword).mode, ParsedCommandLine::Mode::Serve);

    // Without --tls-cert and --tls-key the command line is an error, and so is a listen address
    // with no port.
    const char* noTls[] = {"corvane-server"};
    EXPECT_EQ(parseCommandLine(1, noTls).mode, ParsedCommandLine::Mode::Error);
    const char* badListen[] = {"corvane-server", "--tls-cert", "c", "--tls-key", "k", "--listen", "nowhere"};
    EXPECT_EQ(parseCommandLine(7, badListen).mode, ParsedCommandLine::Mode::Error);
}

// Returns the first PEM certificate in the file, or null if the file cannot be opened or read. The
// caller frees it with X509_free.
X509* readCert(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) {
        std::fclose(f);
    }
    return cert;
}

TEST(LocalDeploy, CertificateChainsToTheKeptCaForLocalhost) {
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-deploy-" + std::to_string(getpid()));
    auto first = prepareLocalDeployment(folder.string());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.createdCa);
    // The private key file must be readable and writable by its owner only (mode 0600).
    struct stat st{};
    ASSERT_EQ(stat((folder / kLocalKeyFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second run in the same folder keeps the existing CA instead of creating a new one.
    const auto again = prepareLocalDeployment(folder.string());
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.createdCa) << "an already trusted CA must stay";

    X509* ca = readCert((folder / kLocalCaFile).string());
    X509* leaf = readCert((folder / kLocalCertFile).string());
    ASSERT_TRUE(ca && leaf);
    // The leaf must verify against a store holding only the kept CA, with its name matching
    // localhost, and it must also cover the address 127.0.0.1.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, nullptr);
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), "localhost", 0);
    EXPECT_EQ(X509_verify_cert(ctx), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    EXPECT_EQ(X509_check_ip_asc(leaf, "127.0.0.1", 0), 1);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(ca);
    X509_free(leaf);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane
