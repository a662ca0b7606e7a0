// The built-in table of user-visible texts: one array of (key, text) pairs per
// language, each in its own source file (i18n_texts_<code>.cpp). Texts are
// UTF-8; placeholders are names in braces ("{id}"). Lookup rules live in i18n.h.
#pragma once

#include <cstddef>

namespace corvane::i18n {

struct TextEntry {
    const char* key;
    const char* text;
};

struct LanguageTexts {
    const char* code;  // "ru", "en", ...
    const char* name;  // the language's own name, never translated
    const TextEntry* entries;
    std::size_t count;
};

extern const LanguageTexts kTextsRu;
extern const LanguageTexts kTextsEn;
extern const LanguageTexts kTextsDe;
extern const LanguageTexts kTextsIt;
extern const LanguageTexts kTextsFr;
extern const LanguageTexts kTextsPt;
extern const LanguageTexts kTextsZh;

}  // namespace corvane::i18n
