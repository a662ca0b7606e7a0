// The application's injector and the host service's read the same records:
// whatever a partner sends, both inject exactly the same Windows input
// records, and no record makes either do more than the limits allow.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "app/host/input_injector.h"
#include "service/host_input_injector.h"
#include "service/service_log.h"
#include "tests/input/recording_sink.h"
#include "tests/service/recording_input_sink.h"
#include "tests/service/temp_dir.h"

namespace corvane {
namespace {

using test::key;
using test::kMoveAbs;
using test::mouse;
using R = NativeInput;

// Runs the application's injector and the service's injector side by side: the first writes into
// appSent and collects its log lines in appLines, the second writes into serviceSink and logs to
// service.log in a temporary folder.
class BothInjectors : public ::testing::Test {
protected:
    // The service log is opened before any test applies records.
    BothInjectors() { serviceLog.open(); }

    // What each injector sent for one record.
    std::pair<std::vector<NativeInput>, std::vector<NativeInput>> apply(const std::string& text) {
        // The app log is cleared first and moved out with std::exchange, and the service sink is
        // emptied with take(), so each call returns only the output of this one record.
        appSent.records.clear();
        app.handle(QString::fromStdString(text));
        service.apply(text);
        return {std::exchange(appSent.records, {}), serviceSink.take()};
    }

    test::RecordingSink::Log appSent;
    QStringList appLines;
    InputInjector app{std::make_unique<test::RecordingSink>(appSent, true),
                      {.log = [this](const QString& line) { appLines << line; }}};
    // dir is declared before serviceLog and serviceSink before service, so each member is built
    // only after the members it refers to.
    test::TempDir dir;
    ServiceLog serviceLog{dir.file("service.log")};
    test::RecordingInputSink serviceSink;
    HostInputInjector service{serviceSink, serviceLog};
};

TEST_F(BothInjectors, ApplyValidMissingAndMalformedFieldsAlike) {
    // Covers valid, missing, wrongly typed and fractional fields, spaced JSON, a repeated "t" key
    // and non-object input; the test asks only that both injectors produce the same output, not
    // any particular output.
    const char* records[] = {
        R"({"t":"m","x":0.25,"y":0.75})",
        R"({"t":"m","x":0.5})",
        R"({"t":"m"})",
        R"({"t":"m","x":"0.5","y":0.5})",
        R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.5})",
        R"({"t":"b","d":true,"x":0.25,"y":0.5})",
        R"({"t":"b","b":0,"d":false})",
        R"({"t":"b","b":0.5,"d":true,"x":0.5,"y":0.5})",
        R"({"t":"b","b":0,"d":"true","x":0.5,"y":0.5})",
        R"({"t":"w","dy":-120})",
        R"({"t":"w","dy":100.9})",
        R"({"t":"w"})",
        R"({"t":"w","dy":"5"})",
        R"({"t":"k","vk":65,"d":true})",
        R"({"t":"k","vk":0,"ch":97,"d":true})",
        R"({"t":"k","vk":"65","d":true})",
        R"({"t":"k","vk":65.5,"d":false})",
        R"({"t":"combo","keys":[17,16,27]})",
        R"({"t":"combo","keys":[44.7]})",
        R"({"t":"combo","keys":[17,"x"]})",
        R"({"t":"combo"})",
        R"({"t": "m", "x": 0.5, "y": 0.5})",
        R"({"t":"m","x":0.5,"y":0.5,"t":"w","dy":120})",
        "hello",
        "[1,2]",
    };
    for (const char* record : records) {
        const auto [fromApp, fromService] = apply(record);
        EXPECT_EQ(fromApp, fromService) << record;
    }
}

TEST_F(BothInjectors, HostileRecordsCauseBoundedWorkAndTheNextRecordIsStillApplied) {
    // The bulky fields are a 100000-character padding string, an x value nested 400 arrays deep,
    // and a combo with 1001 keys.
    const std::string longRecord = R"({"t":"m","x":0.5,"y":0.5,"pad":")" + std::string(100000, 'a') + "\"}";
    const std::string deepRecord = R"({"t":"m","y":0.5,"x":)" + std::string(400, '[') + std::string(400, ']') + "}";
    std::string manyKeys = R"({"t":"combo","keys":[17)";
    for (int i = 0; i < 1000; ++i) {
        manyKeys += ",65";
    }
    manyKeys += "]}";
    const struct {
        std::string text;
        std::vector<NativeInput> sent;
    } cases[] = {
        {R"({"t":"w","dy":1e12})", {mouse(0, 0, R::kWheel, 12000)}},
        {R"({"t":"w","dy":-1e12})", {mouse(0, 0, R::kWheel, -12000)}},
        {R"({"t":"w","dy":2147483648})", {mouse(0, 0, R::kWheel, 12000)}},
        {R"({"t":"w","dy":1e400})", {}},
        {R"({"t":"w","dy":-1e400})", {}},
        {R"({"t":"m","x":1e400,"y":0.5})", {}},
        {R"({"t":"m","x":-1e400,"y":-1e400})", {}},
        {R"({"t":"m","x":1e300,"y":-1e300})", {}},
        {R"({"t":"b","b":1e9,"d":true,"x":0.5,"y":0.5})", {}},
        {R"({"t":"b","b":-2147483649,"d":true,"x":0.5,"y":0.5})", {}},
        {R"({"t":"b","b":3,"d":true,"x":0.5,"y":0.5})", {}},
        // 65601 would be 'A' in the 16 bits of the record.
        {R"({"t":"k","vk":65601,"d":true})", {}},
        {R"({"t":"k","ch":4294967393,"d":true})", {}},
        {R"({"t":"k","vk":1e400,"d":true})", {}},
        {R"({"t":"combo","keys":[17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33]})", {}},
        {manyKeys, {}},
        {R"({"t":"combo","keys":[17,1e400]})", {}},
        {longRecord, {}},
        {deepRecord, {}},
        {R"({"t":"w","dy":{"a":1}})", {}},
        {R"({"t":"combo","keys":"17,18"})", {}},
        {R"({"t":["m"],"x":0.5,"y":0.5})", {}},
    };
    for (const auto& c : cases) {
        const auto [fromApp, fromService] = apply(c.text);
        EXPECT_EQ(fromApp, c.sent) << c.text.substr(0, 80);
        EXPECT_EQ(fromService, c.sent) << c.text.substr(0, 80);
        // After each hostile record a plain centre move must still come through from both
        // injectors; 0.5 on each axis maps to 32768.
        const auto [nextFromApp, nextFromService] = apply(R"({"t":"m","x":0.5,"y":0.5})");
        const std::vector<NativeInput> move{mouse(32768, 32768, kMoveAbs)};
        EXPECT_EQ(nextFromApp, move) << "after " << c.text.substr(0, 80);
        EXPECT_EQ(nextFromService, move) << "after " << c.text.substr(0, 80);
    }
    // A line per kind of fault and one for the clamped wheel, whatever came.
    EXPECT_EQ(appLines.size(), 3) << appLines.join('\n').toStdString();
    const std::string serviceText = test::readFile(serviceLog.path());
    for (const QString& line : appLines) {
        EXPECT_NE(serviceText.find(line.toStdString()), std::string::npos) << line.toStdString();
    }
}

}  // namespace
}  // namespace corvane
