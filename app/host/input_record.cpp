/*
 * Builds each record's JSON text by filling fixed templates, so the key order never varies. Only
 * move() marks its record as a move. Real numbers are formatted through real() and booleans
 * through flag().
 */
#include "app/host/input_record.h"

#include <QStringList>
#include <charconv>
#include <cmath>

#include "app/host/key_map.h"

namespace corvane {

namespace {

// Shortest exact form, always with a fractional part or exponent so that
// the reader sees a real number: 1 -> "1.0", 0.4375 -> "0.4375".
QString real(double value) {
    // Non-finite values would print as inf or nan, which JSON cannot carry, so they are sent as
    // 0.0.
    if (!std::isfinite(value)) {
        value = 0;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // to_chars writes the shortest round-trip form, which for 2.0 is "2", so ".0" is appended;
    // "1e+20" already has an exponent and is left as it is.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QLatin1String(".0");
    }
    return text;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

InputRecord InputRecord::move(double x, double y) {
    return {true, QStringLiteral(R"({"t":"m","x":%1,"y":%2})").arg(real(x), real(y))};
}

InputRecord InputRecord::button(int button, bool down, double x, double y) {
    return {false, QStringLiteral(R"({"t":"b","b":%1,"d":%2,"x":%3,"y":%4})")
                       .arg(QString::number(button), flag(down), real(x), real(y))};
}

InputRecord InputRecord::wheel(int dy) { return {false, QStringLiteral(R"({"t":"w","dy":%1})").arg(dy)}; }

InputRecord InputRecord::key(const KeyResolution& key, bool down) {
    // With neither code present the record carries "ch":0.
    const QString code = key.vk ? QStringLiteral(R"("vk":%1)").arg(*key.vk)
                                : QStringLiteral(R"("ch":%1)").arg(key.ch.value_or(0));
    return {false, QStringLiteral(R"({"t":"k",%1,"d":%2})").arg(code, flag(down))};
}

InputRecord InputRecord::combo(const QList<int>& keys) {
    QStringList codes;
    for (int key : keys) {
        codes << QString::number(key);
    }
    return {false, QStringLiteral(R"({"t":"combo","keys":[%1]})").arg(codes.join(QLatin1Char(',')))};
}

InputRecord InputRecord::sas() { return {false, QStringLiteral(R"({"t":"sas"})")}; }

}  // namespace corvane
