// The home screen's style sheet: cards, the title bar and the buttons over
// the application's dark palette.
#pragma once

#include <QString>

namespace corvane::home_style {

QString sheet();

}  // namespace corvane::home_style
