#include "app/session/system_clipboard.h"

#include "app/session/clipboard_owner_probe.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {
namespace {

// Long enough for a busy program, short enough that a hung one only delays
// the next poll; the main thread keeps running meanwhile.
constexpr std::chrono::milliseconds probeLimit{1000};

class QtClipboard final : public SystemClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Only X11 reads wait for another program on the main thread; what
        // this process holds itself is answered from memory.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) {
            const ClipboardOwner owner = co_await probeClipboardOwner(probeLimit);
            if (owner != ClipboardOwner::Answers) {
                co_return std::nullopt;
            }
        }
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        if (text.isNull()) {
            co_return std::nullopt;
        }
        co_return text;
    }

    void writeText(const QString& text) override { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }
};

}  // namespace

SystemClipboard& SystemClipboard::application() {
    static QtClipboard clipboard;
    return clipboard;
}

}  // namespace corvane
