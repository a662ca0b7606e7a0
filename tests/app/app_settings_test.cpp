/*
 * Checks AppSettings against a settings.json file in the folder given to its constructor: the
 * exact bytes that save writes, the lenient rules of load, the encryption of secret values, change
 * subscriptions and the session password. The fixture removes the session bus address before each
 * test, so secrets are handled by the key file in the data folder. Load cases are parameterised,
 * and each may set values beforehand to show whether load overwrote or kept them.
 */
#include "app/core/app_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <climits>
#include <functional>

#include "tests/app/test_dirs.h"

namespace corvane {
namespace {

using test::readAll;
using test::writeAll;

class AppSettingsTest : public ::testing::Test {
protected:
    // No session bus: secrets go to the key file in the data folder.
    void SetUp() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    QString file() const { return dir_.path() + "/settings.json"; }
    void writeFile(const QByteArray& json) { writeAll(file(), json); }

    QTemporaryDir dir_;
};

// The exact bytes save() writes for untouched settings: compact, with the keys in this fixed
// order; other tests build their expected text by editing this string.
const QByteArray kDefaultsJson =
    R"({"clipboardSync":true,"autoAccept":false,"matrixIntro":true,"askOnClose":true,)"
    R"("closeToTray":true,"language":"ru","autostart":false,"frameRate":30,"videoCodec":"auto",)"
    R"("videoEngine":"native","monitorIndex":0,"viewOnly":false,"accessPassword":"",)"
    R"("showRemoteCursor":false,"savedPasswords":{}})";

TEST_F(AppSettingsTest, WithoutAFileEverythingKeepsItsDefault) {
    AppSettings settings(dir_.path());
    settings.load();
    // Saving with no file to read first still writes every key.
    settings.save();
    EXPECT_EQ(readAll(file()), kDefaultsJson);
}

TEST_F(AppSettingsTest, SavesAllKeysCompactlyInTheirOrder) {
    AppSettings settings(dir_.path());
    settings.clipboardSync.set(false);
    settings.language.set("zh");
    settings.frameRate.set(15);
    settings.videoCodec.set("VP9");
    settings.monitorIndex.set(2);
    settings.showRemoteCursor.set(true);
    settings.save();
    // Each replace hits a unique key:value pair, so only the settings changed above differ from
    // the defaults.
    QByteArray expected = kDefaultsJson;
    expected.replace(R"("clipboardSync":true)", R"("clipboardSync":false)");
    expected.replace(R"("language":"ru")", R"("language":"zh")");
    expected.replace(R"("frameRate":30)", R"("frameRate":15)");
    expected.replace(R"("videoCodec":"auto")", R"("videoCodec":"VP9")");
    expected.replace(R"("monitorIndex":0)", R"("monitorIndex":2)");
    expected.replace(R"("showRemoteCursor":false)", R"("showRemoteCursor":true)");
    EXPECT_EQ(readAll(file()), expected);

    // A new instance reading the same folder shows that the values survive a save and load.
    AppSettings reread(dir_.path());
    reread.load();
    EXPECT_FALSE(reread.clipboardSync.get());
    EXPECT_EQ(reread.language.get(), "zh");
    EXPECT_EQ(reread.frameRate.get(), 15);
    EXPECT_EQ(reread.videoCodec.get(), "VP9");
    EXPECT_EQ(reread.monitorIndex.get(), 2);
    EXPECT_TRUE(reread.showRemoteCursor.get());
}

// name becomes the test's suffix; before may be empty, and check runs after load.
struct LoadCase {
    const char* name;
    QByteArray json;
    std::function<void(AppSettings&)> before;  // values held before the load
    std::function<void(const AppSettings&)> check;
};

class AppSettingsLoadTest : public AppSettingsTest,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(AppSettingsLoadTest, LoadsLeniently) {
    writeFile(GetParam().json);
    AppSettings settings(dir_.path());
    // An empty before function is skipped.
    if (GetParam().before) {
        GetParam().before(settings);
    }
    settings.load();
    GetParam().check(settings);
}

// A before step that sets nothing, for cases that start from the defaults.
const auto kNothing = [](AppSettings&) {};

// The cases show the rules of load. frameRate is truncated and clamped to 5..30 (2 gives 5, 45
// gives 30, 12.9 gives 12). null counts as missing. A wrong type stops the load at that key.
// Numbers in savedPasswords become text. Bad JSON or a non-object changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsLoadTest,
    ::testing::Values(
        LoadCase{"FrameRateBelowRangeIsClamped", R"({"frameRate":2})", kNothing,
                 [](const AppSettings& s) { EXPECT_EQ(s.frameRate.get(), 5); }},
        LoadCase{"FrameRateAboveRangeIsClamped", R"({"frameRate":45})", kNothing,
                 [](const AppSettings& s) { EXPECT_EQ(s.frameRate.get(), 30); }},
        LoadCase{"FrameRateIsTruncated", R"({"frameRate":12.9})", kNothing,
                 [](const AppSettings& s) { EXPECT_EQ(s.frameRate.get(), 12); }},
        LoadCase{"HugeNumbersStayDefined", R"({"frameRate":1e300,"monitorIndex":-1e300})", kNothing,
                 [](const AppSettings& s) {
                     // 1e300 ends at the top of the frameRate clamp.
                     EXPECT_EQ(s.frameRate.get(), 30);
                     // monitorIndex has no clamp, yet -1e300 saturates at INT_MIN instead of
                     // overflowing.
                     EXPECT_EQ(s.monitorIndex.get(), INT_MIN);
                 }},
        LoadCase{"MonitorIndexIsTruncatedNotClamped", R"({"monitorIndex":-2.7})", kNothing,
                 [](const AppSettings& s) { EXPECT_EQ(s.monitorIndex.get(), -2); }},
        LoadCase{
            "WrongTypeStopsTheLoadThere",
            R"({"clipboardSync":false,"autoAccept":"yes","matrixIntro":false,"language":"en"})",
            [](AppSettings& s) { s.closeToTray.set(false); },
            [](const AppSettings& s) {
                EXPECT_FALSE(s.clipboardSync.get());  // read before the bad value
                // "yes" is not a bool, so autoAccept keeps its default and the load stops at this
                // key.
                EXPECT_FALSE(s.autoAccept.get());
                EXPECT_TRUE(s.matrixIntro.get());  // never reached: default stays
                EXPECT_EQ(s.language.get(), "ru");
                EXPECT_FALSE(s.closeToTray.get());  // never reached: earlier value stays
            }},
        LoadCase{"MissingOrNullGivesTheDefault", R"({"language":null,"frameRate":20})",
                 [](AppSettings& s) {
                     s.language.set("de");
                     s.askOnClose.set(false);
                 },
                 [](const AppSettings& s) {
                     // null gives the default "ru" in place of the "de" set earlier, and
                     // askOnClose, absent from the file, also returns to its default true; every
                     // key the load reaches is reset.
                     EXPECT_EQ(s.language.get(), "ru");
                     EXPECT_TRUE(s.askOnClose.get());
                     EXPECT_EQ(s.frameRate.get(), 20);
                 }},
        LoadCase{"NumberAsBoolStopsTheLoad", R"({"viewOnly":1,"showRemoteCursor":true})", kNothing,
                 [](const AppSettings& s) {
                     // 1 is not taken as a bool, so the load stops here and showRemoteCursor is
                     // never read.
                     EXPECT_FALSE(s.viewOnly.get());
                     EXPECT_FALSE(s.showRemoteCursor.get());
                 }},
        LoadCase{"SavedPasswordsTakeNumbersAsText",
                 R"({"savedPasswords":{"111":1234,"222":"plain","333":true,"444":1.5}})", kNothing,
                 [](const AppSettings& s) {
                     // Each value is turned into its text form: 1234 gives "1234", true gives
                     // "true", 1.5 gives "1.5".
                     const QMap<QString, QString> expected{
                         {"111", "1234"}, {"222", "plain"}, {"333", "true"}, {"444", "1.5"}};
                     EXPECT_EQ(s.savedPasswords.get(), expected);
                 }},
        LoadCase{"SavedPasswordsArrayLoadsEmpty", R"({"savedPasswords":["x"]})",
                 [](AppSettings& s) {
                     // The earlier map is replaced by an empty one when the file holds an array
                     // instead of an object.
                     s.savedPasswords.set({{"1", "old"}});
                 },
                 [](const AppSettings& s) { EXPECT_TRUE(s.savedPasswords.get().isEmpty()); }},
        LoadCase{"BadJsonChangesNothing", R"({"language":"en",)",
                 [](AppSettings& s) { s.language.set("fr"); },
                 [](const AppSettings& s) { EXPECT_EQ(s.language.get(), "fr"); }},
        LoadCase{"NonObjectChangesNothing", R"(["language","en"])",
                 [](AppSettings& s) { s.language.set("fr"); },
                 [](const AppSettings& s) { EXPECT_EQ(s.language.get(), "fr"); }},
        LoadCase{"PlainSecretsAreTakenAsTheyAre",
                 R"({"accessPassword":"letmein","savedPasswords":{"42":"pw42"}})", kNothing,
                 [](const AppSettings& s) {
                     // Values without the secret prefix are taken as plain text.
                     EXPECT_EQ(s.accessPassword.get(), "letmein");
                     EXPECT_EQ(s.savedPasswords.get().value("42"), "pw42");
                 }},
        LoadCase{"UnopenableSecretCountsAsNotSet",
                 R"({"accessPassword":"corvane-secret:v1:keyfile:AAAA","showRemoteCursor":true})",
                 [](AppSettings& s) { s.accessPassword.set("old"); },
                 [](const AppSettings& s) {
                     // A value in the secret form that cannot be opened loads as an empty string
                     // and replaces "old".
                     EXPECT_EQ(s.accessPassword.get(), "");
                     EXPECT_TRUE(s.showRemoteCursor.get());  // the load goes on
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain secrets are loaded, one more is added, and the result is saved; no plain secret may appear
// in the file, each is stored with the "corvane-secret:v1:" prefix, and a fresh load gets the
// plain values back.
TEST_F(AppSettingsTest, SecretsAreNeverWrittenInTheClearAndSurviveARoundTrip) {
    writeFile(R"({"accessPassword":"plain-access","savedPasswords":{"555":"plain-saved"}})");
    AppSettings settings(dir_.path());
    settings.load();
    auto saved = settings.savedPasswords.get();
    saved.insert("777", "second-secret");
    settings.savedPasswords.set(saved);
    settings.save();

    const QByteArray text = readAll(file());
    for (const char* secret : {"plain-access", "plain-saved", "second-secret"}) {
        EXPECT_FALSE(text.contains(secret)) << secret;
    }
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    EXPECT_TRUE(json.value("accessPassword").toString().startsWith("corvane-secret:v1:"));
    EXPECT_TRUE(json.value("savedPasswords")["555"].toString().startsWith("corvane-secret:v1:"));

    AppSettings reread(dir_.path());
    reread.load();
    EXPECT_EQ(reread.accessPassword.get(), "plain-access");
    const QMap<QString, QString> expected{{"555", "plain-saved"}, {"777", "second-secret"}};
    EXPECT_EQ(reread.savedPasswords.get(), expected);
}

// Only settings.json is copied; the other folder has no matching key file, so the secret cannot be
// opened and loads empty.
TEST_F(AppSettingsTest, AnotherInstallationCannotOpenTheSecrets) {
    AppSettings settings(dir_.path());
    settings.accessPassword.set("only-here");
    settings.save();

    QTemporaryDir other;
    QFile::copy(file(), other.path() + "/settings.json");
    AppSettings stranger(other.path());
    stranger.load();
    EXPECT_EQ(stranger.accessPassword.get(), "");
}

// The broken tail makes the whole file invalid JSON, so load changes nothing and the next save
// writes every default.
TEST_F(AppSettingsTest, ADamagedFileIsReplacedByAFullObjectAtTheNextSave) {
    writeFile(R"({"clipboardSync":false,"autoAccept":"yes",)"
              "\x01\xff garbage");
    AppSettings settings(dir_.path());
    settings.load();
    settings.save();
    EXPECT_EQ(readAll(file()), kDefaultsJson);
}

// Loading a value that differs from the current one notifies its subscribers once; reloading the
// same file or setting an equal value notifies no one.
TEST_F(AppSettingsTest, SubscribersHearOnlyRealChanges) {
    writeFile(R"({"language":"en","frameRate":20,"savedPasswords":{"1":"a"}})");
    AppSettings settings(dir_.path());
    int languageChanges = 0;
    int passwordChanges = 0;
    auto s1 = settings.language.subscribe([&](const QString&) { ++languageChanges; });
    auto s2 = settings.savedPasswords.subscribe([&](const auto&) { ++passwordChanges; });
    settings.load();
    EXPECT_EQ(languageChanges, 1);
    EXPECT_EQ(passwordChanges, 1);
    settings.load();  // unchanged file
    settings.language.set("en");
    EXPECT_EQ(languageChanges, 1);
    EXPECT_EQ(passwordChanges, 1);

    // Dropping the subscription handle stops any further callbacks.
    s1.reset();
    settings.language.set("de");
    EXPECT_EQ(languageChanges, 1);
}

TEST_F(AppSettingsTest, SessionPasswordIsSixCharactersOfTheAlphabetAndFixed) {
    // 31 characters: no i, l, o, 0 or 1.
    const QString alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        // A static generator that returns a new password on each call.
        const QString password = AppSettings::_genSessionPassword();
        ASSERT_EQ(password.size(), 6);
        for (QChar c : password) {
            ASSERT_TRUE(alphabet.contains(c)) << password.toStdString();
            seen.insert(c);
        }
    }
    // 12,000 draws reach every one of the 31 characters.
    EXPECT_EQ(seen.size(), alphabet.size());

    AppSettings settings(dir_.path());
    const QString first = settings.sessionPassword();
    // Each instance makes its session password once and then returns the same one.
    EXPECT_EQ(settings.sessionPassword(), first);
    settings.save();
    // The session password is never written to the settings file.
    EXPECT_FALSE(readAll(file()).contains(first.toUtf8()));
}

}  // namespace
}  // namespace corvane
