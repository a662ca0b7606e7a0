/*
 * Checks translation lookup in two ways. A table-driven suite calls the four-argument translate
 * with a small private table of Russian and English texts, which pins the lookup, fallback and
 * placeholder rules apart from the shipped texts. The built-in tests then call the two-argument
 * translate and tr against the shipped languages. The cases show the fallback chain: the requested
 * language, then Russian, then the key itself. Placeholders are filled one parameter at a time, in
 * the order given.
 */
#include "app/core/i18n.h"

#include <gtest/gtest.h>

#include <array>

#include "app/core/app_settings.h"

namespace corvane {
namespace {

using i18n::translate;

// Lookups that miss in English are expected to land here, so only this table has ru_only.
const i18n::TextEntry kRu[] = {
    {"greet", "Привет, {name}"},
    {"pair", "{a} и {b}"},
    {"twice", "{id} — {id}"},
    {"ru_only", "только по-русски"},
};
const i18n::TextEntry kEn[] = {
    {"greet", "Hello, {name}"},
    {"pair", "{a} and {b}"},
    {"twice", "{id} - {id}"},
};
// std::size gives the entry counts (4 and 3) that LanguageTexts keeps next to each pointer.
const i18n::LanguageTexts kTestRu = {"ru", "Русский", kRu, std::size(kRu)};
const i18n::LanguageTexts kTestEn = {"en", "English", kEn, std::size(kEn)};
const std::array<const i18n::LanguageTexts*, 2> kTable = {&kTestRu, &kTestEn};

// name becomes the gtest case name through the lambda at the end of the suite, so it must be a
// valid identifier.
struct TrCase {
    const char* name;
    const char* language;
    const char* key;
    TrParams params;
    const char* expected;
};

class TrRules : public ::testing::TestWithParam<TrCase> {};

TEST_P(TrRules, LookUpAndFill) {
    const TrCase& c = GetParam();
    EXPECT_EQ(translate(kTable, c.language, c.key, c.params), QString::fromUtf8(c.expected));
}

// Trace of LaterParameterAppliesToEarlierValues: "{a} and {b}" becomes "<{b}> and {b}" after a,
// then b fills both, giving "<2> and 2". In the next case b's value "{a}" arrives after a was
// already replaced, so it stays literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrRules,
    ::testing::Values(
        TrCase{"CurrentLanguage", "en", "greet", {{"name", "Ann"}}, "Hello, Ann"},
        TrCase{"MissingKeyFallsBackToRussian", "en", "ru_only", {}, "только по-русски"},
        TrCase{"UnknownLanguageIsRussian", "xx", "greet", {{"name", "Ann"}}, "Привет, Ann"},
        TrCase{"UnknownKeyIsTheKey", "en", "no_such_key", {{"name", "x"}}, "no_such_key"},
        TrCase{"MissingParameterLeavesThePlaceholder", "en", "pair", {{"a", "1"}}, "1 and {b}"},
        TrCase{"UnusedParameterChangesNothing",
               "en",
               "greet",
               {{"name", "A"}, {"zz", "9"}},
               "Hello, A"},
        TrCase{"LaterParameterAppliesToEarlierValues",
               "en",
               "pair",
               {{"a", "<{b}>"}, {"b", "2"}},
               "<2> and 2"},
        TrCase{"EarlierParameterDoesNotApplyToLaterValues",
               "en",
               "pair",
               {{"a", "1"}, {"b", "{a}"}},
               "1 and {a}"},
        TrCase{"RepeatedPlaceholderIsFilledEverywhere", "ru", "twice", {{"id", "42"}}, "42 — 42"}),
    [](const auto& info) { return std::string(info.param.name); });

// These compare against the Russian result, not fixed text: pt and zh are expected to lack these
// keys and fall back to Russian.
TEST(TrBuiltIn, FeedbackTextsArePortugueseAndChineseOnlyInRussian) {
    for (const char* key : {"fb_section", "fb_button", "fb_bug", "fb_idea", "fb_message", "fb_send",
                            "fb_sent", "fb_failed"}) {
        EXPECT_EQ(translate("pt", key), translate("ru", key)) << key;
        EXPECT_EQ(translate("zh", key), translate("ru", key)) << key;
    }
}

TEST(TrBuiltIn, LanguagesAreOfferedInTheirOrder) {
    QStringList codes;
    for (const auto* language : i18n::languages()) {
        codes << language->code;
    }
    EXPECT_EQ(codes, QStringList({"ru", "en", "de", "it", "fr", "pt", "zh"}));
}

// tr reads the process-wide AppSettings::instance(), so the test sets "ru" again at its end to
// keep its change out of later tests in the same process.
TEST(TrBuiltIn, FollowsTheLanguageSetting) {
    AppSettings& settings = AppSettings::instance();
    settings.language.set("en");
    EXPECT_EQ(tr("tray_open"), translate("en", "tray_open"));
    // A code no table knows falls back to Russian, as an unknown language does in translate.
    settings.language.set("unknown-from-a-newer-version");
    EXPECT_EQ(tr("tray_open"), translate("ru", "tray_open"));
    // The expected text fills {ver} by hand, so tr with parameters must match a plain replacement
    // on the Russian text.
    EXPECT_EQ(tr("update_available", {{"ver", "2.0"}}),
              translate("ru", "update_available").replace("{ver}", "2.0"));
    settings.language.set("ru");
}

}  // namespace
}  // namespace corvane
