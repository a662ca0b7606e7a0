// Chunks on the "video" channel come from the partner. The input is read as a
// series of messages (a 2-byte length before each); none may crash the
// assembler, and every frame it hands on must stay within the cap.
#include "app/session/video_assembler.h"
#include "app/session/video_framing.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::SteadyTime now{};
    corvane::VideoAssembler assembler(
        [](const QByteArray& frame, bool) {
            if (frame.size() > corvane::VideoFraming::kMaxFrameBytes) {
                std::abort();
            }
        },
        [] {}, [](const QString&) {}, [&now] { return now += std::chrono::seconds(1); });
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size_t{data[at]} << 8 | data[at + 1], size - at - 2);
        assembler.add(QByteArray(reinterpret_cast<const char*>(data + at + 2), static_cast<qsizetype>(length)));
        at += 2 + length;
    }
    return 0;
}
