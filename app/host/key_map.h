// What a key event of the remote view sends to the host: a Windows
// virtual-key code where the key has one, otherwise the character it typed.
#pragma once

#include <QString>
#include <optional>

class QKeyEvent;

namespace corvane {

struct KeyResolution {
    std::optional<int> vk;
    std::optional<int> ch;

    bool empty() const { return !vk && !ch; }
    bool operator==(const KeyResolution&) const = default;
};

// For press, repeat and release events alike; no side effects. Left and right
// modifiers are told apart by the native key information of the windowing
// platform (`platform` as QGuiApplication::platformName(); empty: the
// running one).
KeyResolution resolveKey(const QKeyEvent& event, const QString& platform = {});

}  // namespace corvane
