// The failures of a call to the video plug-in, as CorvaneVideo raises them.
#pragma once

#include <QString>
#include <stdexcept>

namespace corvane {

class VideoPluginError : public std::runtime_error {
public:
    enum class Kind {
        Platform,       // the plug-in answered with an error (code and message)
        MissingPlugin,  // no plug-in answers the channel or the method
        State,          // the plug-in answered nothing where a result is needed
        Malformed,      // the answer did not decode or has the wrong type
    };

    VideoPluginError(Kind kind, QString code, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), code_(std::move(code)) {}

    Kind kind() const { return kind_; }
    const QString& code() const { return code_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
    QString code_;
};

}  // namespace corvane
