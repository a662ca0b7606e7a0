/*
 * Looks up texts by linear search. findLanguage scans the table for the language code, and
 * findText scans that language's pairs; both compare UTF-8 bytes with the C strings. translate
 * tries the requested language, then Russian, then returns the key itself, and fills the
 * placeholders. tr uses the current language setting.
 */
#include "app/core/i18n.h"

#include <array>
#include <cstring>

#include "app/core/app_settings.h"

namespace corvane {
namespace i18n {
namespace {

const LanguageTexts* findLanguage(std::span<const LanguageTexts* const> table,
                                  const QByteArray& code) {
    for (const LanguageTexts* language : table) {
        if (code == language->code) {
            return language;
        }
    }
    return nullptr;
}

const char* findText(const LanguageTexts* language, const QByteArray& key) {
    // An unknown language code arrives here as null and yields no text, which sends translate to
    // the Russian fallback.
    if (language == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < language->count; ++i) {
        if (key == language->entries[i].key) {
            return language->entries[i].text;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const LanguageTexts* const> languages() {
    static const std::array<const LanguageTexts*, 7> kLanguages = {
        &kTextsRu, &kTextsEn, &kTextsDe, &kTextsIt, &kTextsFr, &kTextsPt, &kTextsZh};
    return kLanguages;
}

QString translate(std::span<const LanguageTexts* const> table, const QString& language,
                  const QString& key, const TrParams& params) {
    const QByteArray keyBytes = key.toUtf8();
    const char* text = findText(findLanguage(table, language.toUtf8()), keyBytes);
    if (text == nullptr) {
        text = findText(findLanguage(table, "ru"), keyBytes);
    }
    QString result = text != nullptr ? QString::fromUtf8(text) : key;
    for (const auto& [name, value] : params) {
        // replace changes every occurrence: "{n} and {n}" with n = "Ann" becomes "Ann and Ann".
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return result;
}

QString translate(const QString& language, const QString& key, const TrParams& params) {
    return translate(languages(), language, key, params);
}

}  // namespace i18n

QString tr(const QString& key, const TrParams& params) {
    return i18n::translate(AppSettings::instance().language.get(), key, params);
}

}  // namespace corvane
