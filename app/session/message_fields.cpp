/*
 * Reads typed fields from peer JSON messages, each with a fixed result for absent, null or
 * mistyped values.
 */
#include "app/session/message_fields.h"

#include <cmath>
#include <limits>

namespace corvane {

std::optional<qint64> readInt(const QJsonObject& message, const QString& key) {
    const QJsonValue value = message.value(key);
    // Absent and null both read as 0, unlike a wrong type, which gives none.
    if (value.isUndefined() || value.isNull()) {
        return 0;
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Truncation is toward zero: 2.9 gives 2, and -2.9 gives -2.
    const double number = std::trunc(value.toDouble());
    if (std::isnan(number)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    // For example, 1e19 gives the maximum and -1e19 the minimum. -2^63 itself passes both tests
    // and converts exactly.
    if (number >= kLimit) {
        return std::numeric_limits<qint64>::max();
    }
    if (number < -kLimit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(number);
}

bool readBool(const QJsonObject& message, const QString& key) {
    const QJsonValue value = message.value(key);
    // A string "true" or a number 1 reads as false.
    return value.isBool() && value.toBool();
}

std::optional<QString> readText(const QJsonObject& message, const QString& key) {
    const QJsonValue value = message.value(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

}  // namespace corvane
