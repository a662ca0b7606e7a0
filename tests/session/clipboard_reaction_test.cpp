// The reaction to "clip" with what a partner may send: only a non-empty text
// reaches the clipboard, and nothing while this side's clipboardSync is off.
#include "app/session/clipboard_sync.h"
#include "app/session/data_protocol.h"
#include "app/session/system_clipboard.h"
#include "manual_timers.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane::test {
namespace {

// readText always yields nothing, so the sync never sees a local text. Each write is recorded in
// order.
class RecordingClipboard : public SystemClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    void writeText(const QString& text) override { written << text; }
    QStringList written;
};

TEST(ClipboardReaction, OnlyNonEmptyTextReachesTheClipboard) {
    struct Case {
        const char* message;
        bool syncOn;
        QStringList written;
    };
    // Only a non-empty string "text" with sync on gets written. Empty, missing, null, numeric and
    // array values, or sync off, write nothing.
    const Case cases[] = {
        {R"({"t":"clip","text":"line 1\nline 2"})", true, {QStringLiteral("line 1\nline 2")}},
        {R"({"t":"clip","text":""})", true, {}},
        {R"({"t":"clip"})", true, {}},
        {R"({"t":"clip","text":null})", true, {}},
        {R"({"t":"clip","text":42})", true, {}},
        {R"({"t":"clip","text":["a"]})", true, {}},
        {R"({"t":"clip","text":"while off"})", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Everything is rebuilt for each case so that writes and state do not carry over.
        ManualTimers timers;
        RecordingClipboard clipboard;
        DataProtocol data([] {});
        ClipboardSync sync(data, clipboard, timers, [&] { return c.syncOn; }, [](const QString&) {});
        // Handed straight to the protocol, which dispatches by "t" to the sync's reaction without
        // any channel.
        data.handle(QString::fromUtf8(c.message));
        EXPECT_EQ(clipboard.written, c.written);
    }
}

}  // namespace
}  // namespace corvane::test
