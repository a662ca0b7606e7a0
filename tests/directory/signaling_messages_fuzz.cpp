// Any frame from the network either parses or is dropped, never crashes.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/directory/signaling_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)corvane::signaling::parseServerMessage(text);
    return 0;
}
