/*
 * Turns the session's statistics texts and recent event lines into one rich-text label. Each
 * non-empty source is HTML-escaped, wrapped in a span of its own colour, and joined to the rest
 * with line breaks; the label then resizes to fit. The constructor lets mouse events pass through
 * and sets a 12-pixel system fixed-width font on a semi-transparent black backing.
 */
#include "app/screens/input_log_overlay.h"

#include <QFontDatabase>

namespace corvane {

namespace {

constexpr auto kStatsColour = "#FFC107";   // amber
constexpr auto kNativeColour = "#B9F6CA";  // light green
constexpr auto kHostColour = "#81D4FA";    // light blue
constexpr auto kEventColour = "#4CAF50";   // green

// Escaping runs before the newline replacement, so the inserted <br> tags stay markup while
// brackets in the text show literally: "a<b\nc" becomes "a&lt;b<br>c".
QString coloured(const QString& text, const char* colour) {
    // Stats texts can hold several lines of their own.
    return QStringLiteral("<span style=\"color:%1\">%2</span>")
        .arg(QLatin1String(colour), text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
}

}  // namespace

InputLogOverlay::InputLogOverlay(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("inputLogOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::RichText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 140); padding: 8px;"));
}

void InputLogOverlay::setLines(const QString& statsLine, const QString& nativeStats, const QString& hostStats,
                               const QStringList& eventLines) {
    QStringList html;
    const std::pair<const QString*, const char*> sources[] = {
        {&statsLine, kStatsColour}, {&nativeStats, kNativeColour}, {&hostStats, kHostColour}};
    // The array order is the display order: stats line, native stats, host stats, then the event
    // lines.
    for (const auto& [text, colour] : sources) {
        if (!text->isEmpty()) {
            html << coloured(*text, colour);
        }
    }
    for (const QString& line : eventLines) {
        html << coloured(line, kEventColour);
    }
    setText(html.join(QLatin1String("<br>")));
    adjustSize();
}

}  // namespace corvane
