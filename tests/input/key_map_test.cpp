#include "app/host/key_map.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <ostream>

namespace corvane {

void PrintTo(const KeyResolution& r, std::ostream* os) {
    *os << "{vk " << (r.vk ? std::to_string(*r.vk) : "-") << " ch " << (r.ch ? std::to_string(*r.ch) : "-") << "}";
}

namespace {

struct KeyCase {
    const char* name;
    const char* platform;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    quint32 virtualKey;
    quint32 nativeModifiers;
    const char* text;
    KeyResolution expected;
};

KeyResolution vk(int code) { return {code, std::nullopt}; }
KeyResolution ch(int code) { return {std::nullopt, code}; }

class ResolveKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ResolveKey, PressAndReleaseResolveAlike) {
    const KeyCase& c = GetParam();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        const QKeyEvent event(type, c.key, c.modifiers, c.scanCode, c.virtualKey, c.nativeModifiers,
                              QString::fromUtf8(c.text));
        EXPECT_EQ(resolveKey(event, QString::fromLatin1(c.platform)), c.expected) << "event type " << type;
    }
}

constexpr auto kNone = Qt::NoModifier;
constexpr auto kPad = Qt::KeypadModifier;
constexpr auto kShift = Qt::ShiftModifier;

const KeyCase kKeyCases[] = {
    // Labels: capital letters and top-row digits, whatever the character.
    {"LetterA", "xcb", Qt::Key_A, kNone, 38, 0x61, 0, "a", vk(65)},
    {"ShiftedLetterA", "xcb", Qt::Key_A, kShift, 38, 0x41, 0, "A", vk(65)},
    {"TopRowDigit1", "xcb", Qt::Key_1, kNone, 10, 0x31, 0, "1", vk(49)},
    {"Numpad1GoesByTable", "xcb", Qt::Key_1, kPad, 87, 0xffb1, 0, "1", vk(97)},
    {"Numpad9", "windows", Qt::Key_9, kPad, 0x49, 105, 0, "9", vk(105)},
    {"NumpadMultiply", "xcb", Qt::Key_Asterisk, kPad, 63, 0xffaa, 0, "*", vk(106)},
    {"NumpadAdd", "xcb", Qt::Key_Plus, kPad, 86, 0xffab, 0, "+", vk(107)},
    {"NumpadSubtract", "xcb", Qt::Key_Minus, kPad, 82, 0xffad, 0, "-", vk(109)},
    {"NumpadDecimal", "xcb", Qt::Key_Period, kPad, 91, 0xffae, 0, ".", vk(110)},
    {"NumpadDivide", "xcb", Qt::Key_Slash, kPad, 106, 0xffaf, 0, "/", vk(111)},
    {"NumpadEnter", "xcb", Qt::Key_Enter, kPad, 104, 0xff8d, 0, "\r", vk(13)},
    {"Enter", "xcb", Qt::Key_Return, kNone, 36, 0xff0d, 0, "\r", vk(13)},
    {"NumpadHomeWithoutNumLock", "xcb", Qt::Key_Home, kPad, 79, 0xff95, 0, "", vk(36)},
    // Plain table keys.
    {"Backspace", "xcb", Qt::Key_Backspace, kNone, 22, 0xff08, 0, "\b", vk(8)},
    {"Tab", "xcb", Qt::Key_Tab, kNone, 23, 0xff09, 0, "\t", vk(9)},
    {"ShiftTabIsStillTab", "xcb", Qt::Key_Backtab, kShift, 23, 0xfe20, 0, "", vk(9)},
    {"Escape", "xcb", Qt::Key_Escape, kNone, 9, 0xff1b, 0, "\x1b", vk(27)},
    {"Space", "xcb", Qt::Key_Space, kNone, 65, 0x20, 0, " ", vk(32)},
    {"Pause", "xcb", Qt::Key_Pause, kNone, 127, 0xff13, 0, "", vk(19)},
    {"CapsLock", "xcb", Qt::Key_CapsLock, kNone, 66, 0xffe5, 0, "", vk(20)},
    {"PageDown", "xcb", Qt::Key_PageDown, kNone, 117, 0xff56, 0, "", vk(34)},
    {"ArrowLeft", "xcb", Qt::Key_Left, kNone, 113, 0xff51, 0, "", vk(37)},
    {"ArrowDown", "xcb", Qt::Key_Down, kNone, 116, 0xff54, 0, "", vk(40)},
    {"PrintScreen", "xcb", Qt::Key_Print, kNone, 107, 0xff61, 0, "", vk(44)},
    {"Delete", "xcb", Qt::Key_Delete, kNone, 119, 0xffff, 0, "\x7f", vk(46)},
    {"F1", "xcb", Qt::Key_F1, kNone, 67, 0xffbe, 0, "", vk(112)},
    {"F12", "xcb", Qt::Key_F12, kNone, 96, 0xffc9, 0, "", vk(123)},
    {"NumLock", "xcb", Qt::Key_NumLock, kNone, 77, 0xff7f, 0, "", vk(144)},
    {"ScrollLock", "xcb", Qt::Key_ScrollLock, kNone, 78, 0xff14, 0, "", vk(145)},
    // Modifiers on X11: the keysym tells the side.
    {"X11LeftShift", "xcb", Qt::Key_Shift, kNone, 50, 0xffe1, 0, "", vk(160)},
    {"X11RightShift", "xcb", Qt::Key_Shift, kShift, 62, 0xffe2, 0, "", vk(161)},
    {"X11LeftControl", "xcb", Qt::Key_Control, kNone, 37, 0xffe3, 0, "", vk(162)},
    {"X11RightControl", "xcb", Qt::Key_Control, kNone, 105, 0xffe4, 0, "", vk(163)},
    {"X11LeftAlt", "xcb", Qt::Key_Alt, kNone, 64, 0xffe9, 0, "", vk(164)},
    {"X11RightAlt", "xcb", Qt::Key_Alt, kNone, 108, 0xffea, 0, "", vk(165)},
    {"X11AltGr", "xcb", Qt::Key_AltGr, kNone, 108, 0xfe03, 0, "", vk(165)},
    {"X11LeftSuper", "xcb", Qt::Key_Super_L, kNone, 133, 0xffeb, 0, "", vk(91)},
    {"X11RightSuper", "xcb", Qt::Key_Super_R, kNone, 134, 0xffec, 0, "", vk(92)},
    {"WaylandRightControl", "wayland", Qt::Key_Control, kNone, 105, 0xffe4, 0, "", vk(163)},
    // Modifiers on Windows: sided virtual keys, or Shift's scan code and the
    // extended-key bit for Control and Alt.
    {"WinLeftShift", "windows", Qt::Key_Shift, kNone, 0x2a, 16, 0, "", vk(160)},
    {"WinRightShift", "windows", Qt::Key_Shift, kNone, 0x36, 16, 0, "", vk(161)},
    {"WinLeftControl", "windows", Qt::Key_Control, kNone, 0x1d, 17, 0, "", vk(162)},
    {"WinRightControl", "windows", Qt::Key_Control, kNone, 0x11d, 17, 0, "", vk(163)},
    {"WinRightAlt", "windows", Qt::Key_Alt, kNone, 0x138, 18, 0, "", vk(165)},
    {"WinSidedVirtualKey", "windows", Qt::Key_Control, kNone, 0, 163, 0, "", vk(163)},
    {"WinLeftWindowsKey", "windows", Qt::Key_Meta, kNone, 0x15b, 91, 0, "", vk(91)},
    {"WinRightWindowsKey", "windows", Qt::Key_Meta, kNone, 0x15c, 92, 0, "", vk(92)},
    // Modifiers on macOS: device bits of the flags; Command is the Windows key.
    {"MacLeftShift", "cocoa", Qt::Key_Shift, kNone, 0, 0, 0x20102, "", vk(160)},
    {"MacRightShift", "cocoa", Qt::Key_Shift, kNone, 0, 0, 0x20104, "", vk(161)},
    {"MacRightOption", "cocoa", Qt::Key_Alt, kNone, 0, 0, 0x80140, "", vk(165)},
    {"MacCommandIsWindowsKey", "cocoa", Qt::Key_Control, kNone, 0, 0, 0x100108, "", vk(91)},
    {"MacControlIsControl", "cocoa", Qt::Key_Meta, kNone, 0, 0, 0x40001, "", vk(162)},
    // Everything else travels as its character.
    {"Semicolon", "xcb", Qt::Key_Semicolon, kNone, 47, 0x3b, 0, ";", ch(59)},
    {"ShiftedDigitSymbol", "xcb", Qt::Key_Exclam, kShift, 10, 0x21, 0, "!", ch(33)},
    {"CyrillicShortI", "xcb", 0x419, kNone, 24, 0x6ca, 0, "й", ch(1081)},
    {"SurrogatePairIsOneCodePoint", "xcb", 0, kNone, 0, 0, 0, "\xF0\x9F\x98\x80", ch(0x1F600)},
    {"CharacterKeyWithoutCharacter", "xcb", Qt::Key_Semicolon, kNone, 47, 0x3b, 0, "", {}},
    {"ControlCharacterTypesNothing", "xcb", Qt::Key_BracketLeft, Qt::ControlModifier, 34, 0x5b, 0, "\x1b", {}},
    {"F13HasNoCode", "xcb", Qt::Key_F13, kNone, 191, 0xffca, 0, "", {}},
    {"ContextMenuHasNoCode", "xcb", Qt::Key_Menu, kNone, 135, 0xff67, 0, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Keys, ResolveKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
