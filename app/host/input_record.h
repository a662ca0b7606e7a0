// The controller's input event records as the JSON text that travels on the
// "move" and "input" channels: keys in the fixed order, positions as real
// numbers with a fractional part ({"t":"b","b":0,"d":true,"x":1.0,"y":0.5}).
#pragma once

#include <QList>
#include <QString>

namespace corvane {

struct KeyResolution;

class InputRecord {
public:
    static InputRecord move(double x, double y);
    static InputRecord button(int button, bool down, double x, double y);
    static InputRecord wheel(int dy);
    // Carries "vk" when the resolution has one, else "ch"; `key` must not be empty.
    static InputRecord key(const KeyResolution& key, bool down);
    static InputRecord combo(const QList<int>& keys);
    static InputRecord sas();

    // Pointer moves may be dropped and travel on the unreliable channel.
    bool isMove() const { return isMove_; }
    const QString& text() const { return text_; }

private:
    InputRecord(bool isMove, QString text) : isMove_(isMove), text_(std::move(text)) {}

    bool isMove_;
    QString text_;
};

}  // namespace corvane
