/*
 * Reads and writes AppSettings as one JSON object. load() parses the file with Qt's JSON reader
 * and passes each key through the readKey helpers into its Observable, stopping at the first value
 * of the wrong type; stored secrets go through SecretCodec::open. save() builds the text by hand
 * in a fixed key order, sealing every password and escaping strings through jsonString, then
 * passes the bytes to writeText. The session password is never stored and comes from the system
 * random generator.
 */
#include "app/core/app_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "app/core/data_paths.h"
#include "app/core/text_file.h"

namespace corvane {
namespace {

// Each reader stores the key's value (or its default for a missing key or
// null) and returns false when the value has the wrong type, which ends the
// load. `convert` gives the value, or none for a wrong type.
template <typename T, typename Convert>
bool readKey(const QJsonObject& json, const char* key, Observable<T>& target, const T& fallback, Convert convert) {
    // A missing key and a JSON null both reset the field to its default, so an absent key never
    // keeps an earlier value.
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        target.set(fallback);
        return true;
    }
    std::optional<T> converted = convert(value);
    // A wrong type returns false without touching the field, and the && chain in load then stops.
    if (!converted) {
        return false;
    }
    target.set(std::move(*converted));
    return true;
}

bool readBool(const QJsonObject& json, const char* key, Observable<bool>& target, bool fallback) {
    return readKey(json, key, target, fallback, [](const QJsonValue& value) -> std::optional<bool> {
        return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
    });
}

bool readString(const QJsonObject& json, const char* key, Observable<QString>& target,
                const QString& fallback) {
    return readKey(json, key, target, fallback, [](const QJsonValue& value) -> std::optional<QString> {
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    });
}

// Any number, truncated toward zero, then limited to [low, high].
bool readInt(const QJsonObject& json, const char* key, Observable<int>& target, int fallback,
             int low = std::numeric_limits<int>::min(),
             int high = std::numeric_limits<int>::max()) {
    return readKey(json, key, target, fallback, [low, high](const QJsonValue& value) -> std::optional<int> {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        // Clamping before the conversion keeps huge numbers (1e300) defined.
        const double truncated = std::trunc(value.toDouble());
        // For frameRate, with limits 5 and 30: 42.9 truncates to 42 and clamps to 30, while -3.7
        // truncates to -3 and clamps to 5.
        return static_cast<int>(std::clamp(truncated, double(low), double(high)));
    });
}

// A non-string member of "savedPasswords" becomes its text: 1234 -> "1234".
QString memberText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers within this bound print as integers (1234.0 -> "1234"). Others, such
            // as 1.5 or 1e20, use the shortest form that reads back to the same value.
            if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15) {
                return QString::number(static_cast<qint64>(number));
            }
            return QString::number(number, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
            return QStringLiteral("null");
        default:
            return value.toString();
    }
}

// One JSON string literal, escaped by Qt's own encoder.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Qt writes a one-element array, for example ["a\"b"]; dropping the first and last byte leaves
    // the escaped literal "a\"b".
    return array.mid(1, array.size() - 2);
}

QByteArray jsonBool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

AppSettings& AppSettings::instance() {
    static AppSettings settings(paths::dataDir());
    return settings;
}

AppSettings::AppSettings(QString dataDir) : dataDir_(std::move(dataDir)), secrets_(dataDir_) {}

QString AppSettings::_file() const {
    return dataDir_ + "/settings.json";
}

const QString& AppSettings::sessionPassword() {
    // An empty value means none has been drawn yet. The first call fills it, and later calls
    // return the same text until renewSessionPassword.
    if (sessionPassword_.isEmpty()) {
        sessionPassword_ = _genSessionPassword();
    }
    return sessionPassword_;
}

QString AppSettings::_genSessionPassword() {
    static const QString kAlphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 6; ++i) {
        // The system generator draws from the OS's cryptographic source.
        password += kAlphabet.at(QRandomGenerator::system()->bounded(kAlphabet.size()));
    }
    return password;
}

void AppSettings::load() {
    QFile file(_file());
    // A file that exists but cannot be opened is treated like a missing one.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Invalid JSON gives a null document, which is not an object, so a corrupt file also leaves
    // every value as it was.
    if (!document.isObject()) {
        return;
    }
    const QJsonObject json = document.object();
    // The && chain reads keys in file order and stops at the first wrong type. With a numeric
    // "language", for example, the five booleans before it take the file's values, while autostart
    // and every key after it keep theirs.
    const bool scalarsRead =
        readBool(json, "clipboardSync", clipboardSync, true) &&
        readBool(json, "autoAccept", autoAccept, false) &&
        readBool(json, "matrixIntro", matrixIntro, true) &&
        readBool(json, "askOnClose", askOnClose, true) &&
        readBool(json, "closeToTray", closeToTray, true) &&
        readString(json, "language", language, QStringLiteral("ru")) &&
        readBool(json, "autostart", autostart, false) &&
        readInt(json, "frameRate", frameRate, 30, 5, 30) &&
        readString(json, "videoCodec", videoCodec, QStringLiteral("auto")) &&
        readString(json, "videoEngine", videoEngine, QStringLiteral("native")) &&
        readInt(json, "monitorIndex", monitorIndex, 0) &&
        readBool(json, "viewOnly", viewOnly, false);
    if (!scalarsRead) {
        return;
    }
    // A throwaway Observable lets readString apply its null and type rules to the stored text
    // before that text is opened.
    Observable<QString> storedAccess{QString()};
    if (!readString(json, "accessPassword", storedAccess, QString())) {
        return;
    }
    // A secret that cannot be opened any more counts as not set, so requests
    // fall back to asking the user.
    accessPassword.set(secrets_.open(storedAccess.get()).value_or(QString()));
    // Read after accessPassword, so a wrongly typed accessPassword leaves showRemoteCursor and
    // savedPasswords untouched.
    if (!readBool(json, "showRemoteCursor", showRemoteCursor, false)) {
        return;
    }
    QMap<QString, QString> passwords;
    // A missing or non-object savedPasswords gives an empty object, which clears the map.
    const QJsonObject stored = json.value(QLatin1String("savedPasswords")).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Non-string values are kept as their text, unsealed. Strings go through open, which
        // returns untagged text as it is and drops any entry whose sealed value cannot be opened.
        if (!it.value().isString()) {
            passwords.insert(it.key(), memberText(it.value()));
        } else if (auto plain = secrets_.open(it.value().toString())) {
            passwords.insert(it.key(), *plain);
        }
    }
    // Listeners hear of it only if the resulting map differs from the current one.
    savedPasswords.set(passwords);
}

void AppSettings::save() {
    QByteArray passwords = "{";
    const auto& saved = savedPasswords.get();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        // Anything beyond the opening brace means an entry is already written, so a comma must
        // come first.
        if (passwords.size() > 1) {
            passwords += ',';
        }
        // seal gives an empty string for an empty password or a failed seal, so such an entry is
        // saved as "".
        passwords += jsonString(it.key()) + ':' + jsonString(secrets_.seal(it.value()));
    }
    passwords += '}';

    QByteArray out = "{";
    out += "\"clipboardSync\":" + jsonBool(clipboardSync);
    out += ",\"autoAccept\":" + jsonBool(autoAccept);
    out += ",\"matrixIntro\":" + jsonBool(matrixIntro);
    out += ",\"askOnClose\":" + jsonBool(askOnClose);
    out += ",\"closeToTray\":" + jsonBool(closeToTray);
    out += ",\"language\":" + jsonString(language);
    out += ",\"autostart\":" + jsonBool(autostart);
    out += ",\"frameRate\":" + QByteArray::number(frameRate.get());
    out += ",\"videoCodec\":" + jsonString(videoCodec);
    out += ",\"videoEngine\":" + jsonString(videoEngine);
    out += ",\"monitorIndex\":" + QByteArray::number(monitorIndex.get());
    out += ",\"viewOnly\":" + jsonBool(viewOnly);
    // An empty or unsealable access password is written as "", which load reads back as not set.
    out += ",\"accessPassword\":" + jsonString(secrets_.seal(accessPassword));
    out += ",\"showRemoteCursor\":" + jsonBool(showRemoteCursor);
    out += ",\"savedPasswords\":" + passwords;
    out += '}';
    writeText(_file(), out);
}

}  // namespace corvane
