#include "app/core/home_log_sink.h"

namespace corvane {
namespace {

HomeLogSink& slot() {
    static HomeLogSink sink;
    return sink;
}

}  // namespace

void setHomeLogSink(HomeLogSink sink) {
    slot() = std::move(sink);
}

bool addToHomeLog(const QString& text) {
    if (!slot()) {
        return false;
    }
    // A copy: the sink may replace itself while it runs.
    const HomeLogSink sink = slot();
    sink(text);
    return true;
}

}  // namespace corvane
