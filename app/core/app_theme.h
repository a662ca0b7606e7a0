// The application's look: Fusion with a dark palette.
#pragma once

class QApplication;

namespace corvane {

void applyDarkTheme(QApplication& app);

}  // namespace corvane
