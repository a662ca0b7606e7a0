#include "app/host/key_map.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

namespace corvane {

namespace {

// Keys whose code does not depend on the side or on the keypad.
const QHash<int, int>& plainKeys() {
    static const QHash<int, int> table = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},       {Qt::Key_Backtab, 9},     {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},    {Qt::Key_Pause, 19},    {Qt::Key_CapsLock, 20},   {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34},   {Qt::Key_End, 35},
        {Qt::Key_Home, 36},     {Qt::Key_Left, 37},     {Qt::Key_Up, 38},         {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},     {Qt::Key_Print, 44},    {Qt::Key_Insert, 45},     {Qt::Key_Delete, 46},
        {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
    };
    return table;
}

// Keypad keys that also exist elsewhere on the keyboard.
const QHash<int, int>& keypadKeys() {
    static const QHash<int, int> table = {
        {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},  {Qt::Key_Minus, 109},
        {Qt::Key_Period, 110},   {Qt::Key_Slash, 111}, {Qt::Key_Enter, 13},
    };
    return table;
}

enum class Modifier { Shift, Control, Alt, Windows };

// Left/right codes: Shift 160/161, Control 162/163, Alt 164/165, Windows 91/92.
int modifierCode(Modifier modifier, bool right) {
    switch (modifier) {
    case Modifier::Shift: return right ? 161 : 160;
    case Modifier::Control: return right ? 163 : 162;
    case Modifier::Alt: return right ? 165 : 164;
    case Modifier::Windows: return right ? 92 : 91;
    }
    return 0;
}

bool isRightSide(const QKeyEvent& event, const QString& platform) {
    const quint32 virtualKey = event.nativeVirtualKey();
    const quint32 scanCode = event.nativeScanCode();
    if (platform == QLatin1String("windows")) {
        // The virtual key is either already sided (VK_RSHIFT...) or neutral;
        // then the scan code tells: right Shift is 0x36, right Ctrl/Alt carry
        // the extended-key bit.
        switch (virtualKey) {
        case 161: case 163: case 165: case 92: return true;
        case 160: case 162: case 164: case 91: return false;
        case 16: return (scanCode & 0xff) == 0x36;
        default: return (scanCode & 0x100) != 0;
        }
    }
    if (platform == QLatin1String("cocoa")) {
        // Device-dependent modifier bits of the event's flags.
        const quint32 flags = event.nativeModifiers();
        constexpr quint32 kRightShift = 0x4, kRightControl = 0x2000, kRightAlt = 0x40, kRightCommand = 0x10;
        return (flags & (kRightShift | kRightControl | kRightAlt | kRightCommand)) != 0;
    }
    // X11 and Wayland report the keysym: Shift_R, Control_R, Meta_R, Alt_R,
    // Super_R, Hyper_R, or ISO_Level3_Shift (AltGr, the right Alt key).
    switch (virtualKey) {
    case 0xffe2: case 0xffe4: case 0xffe8: case 0xffea: case 0xffec: case 0xffee: case 0xfe03: return true;
    default: return false;
    }
}

std::optional<Modifier> modifierOf(int key, const QString& platform) {
    // On macOS Qt reports Command as Control and Control as Meta unless told otherwise.
    const bool swapped = platform == QLatin1String("cocoa") &&
                         !QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
    switch (key) {
    case Qt::Key_Shift: return Modifier::Shift;
    case Qt::Key_Control: return swapped ? Modifier::Windows : Modifier::Control;
    case Qt::Key_Meta: return swapped ? Modifier::Control : Modifier::Windows;
    case Qt::Key_Alt: case Qt::Key_AltGr: return Modifier::Alt;
    case Qt::Key_Super_L: case Qt::Key_Super_R: return Modifier::Windows;
    default: return std::nullopt;
    }
}

std::optional<int> tableCode(const QKeyEvent& event, const QString& platform) {
    const int key = event.key();
    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            return 96 + (key - Qt::Key_0);
        }
        if (const auto found = keypadKeys().find(key); found != keypadKeys().end()) {
            return found.value();
        }
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return 112 + (key - Qt::Key_F1);
    }
    if (const auto modifier = modifierOf(key, platform)) {
        const bool right = key == Qt::Key_AltGr || key == Qt::Key_Super_R || isRightSide(event, platform);
        return modifierCode(*modifier, right);
    }
    if (const auto found = plainKeys().find(key); found != plainKeys().end()) {
        return found.value();
    }
    return std::nullopt;
}

}  // namespace

KeyResolution resolveKey(const QKeyEvent& event, const QString& platform) {
    const QString platformName = platform.isEmpty() ? QGuiApplication::platformName() : platform;
    const int key = event.key();
    // Letter and top-row digit keys: their label is the capital letter or
    // digit, whose code is also the virtual-key code. Qt's key code for them
    // is that label, whatever Shift or Caps Lock did to the character.
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (!keypad && ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))) {
        return {key, std::nullopt};
    }
    if (const auto code = tableCode(event, platformName)) {
        return {*code, std::nullopt};
    }
    const QList<uint> codePoints = event.text().toUcs4();
    // Control characters (Ctrl held on a punctuation key) type nothing.
    if (!codePoints.isEmpty() && codePoints.first() >= 0x20 && codePoints.first() != 0x7f) {
        return {std::nullopt, int(codePoints.first())};
    }
    return {};
}

}  // namespace corvane
