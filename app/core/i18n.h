// Every user-visible text by key, in the language of the `language` setting.
// Lookup: the current language, then Russian, then the key itself. Named
// placeholders ("{id}") are filled from the parameters in their order; a
// later parameter also applies to text that an earlier value brought in.
//
// Inside QObject classes call it as corvane::tr: the unqualified name finds
// QObject::tr first.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <span>

#include "app/core/i18n_texts.h"

namespace corvane {

// Parameter name -> value (already formatted), applied in this order.
using TrParams = QList<QPair<QString, QString>>;

// The text for `key` in the current language with its placeholders filled.
QString tr(const QString& key, const TrParams& params = {});

namespace i18n {

// The built-in languages in the order the settings screen offers them.
std::span<const LanguageTexts* const> languages();

// The lookup rules over any table (tests inject small ones).
QString translate(std::span<const LanguageTexts* const> table, const QString& language,
                  const QString& key, const TrParams& params = {});
// The lookup rules over the built-in table.
QString translate(const QString& language, const QString& key, const TrParams& params = {});

}  // namespace i18n
}  // namespace corvane
