#include "shell/i18n_texts.h"

namespace corvane::i18n {
namespace {

// Filled in by the translation work; empty until then (lookups fall back to "ru", then the key).
const TextEntry kEntries[] = {
    {"", ""},
};

}  // namespace

const LanguageTexts kTextsZh = {"zh", "中文", kEntries, 0};

}  // namespace corvane::i18n
