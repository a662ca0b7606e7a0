#include "webrtc/internal/promise_reply.h"

#include "webrtc/internal/selected_pair_stats.h"
#include "webrtc/internal/session_description.h"
#include "webrtc/internal/stats_convert.h"

namespace corvane::rtc::detail {

namespace {

struct PromiseContext {
    RequestKind kind;
    ElementPtr webrtc;  // for the statistics webrtcbin leaves out
    AliveRef alive;
    std::function<void(RequestReply)> onReply;
};

QString errorOf(const GstStructure* reply) {
    if (reply == nullptr || !gst_structure_has_field(reply, "error")) {
        return {};
    }
    ErrorPtr error;
    gst_structure_get(reply, "error", G_TYPE_ERROR, error.out(), nullptr);
    return QString::fromUtf8(messageOf(error.get(), "unknown error"));
}

void readDescription(const GstStructure* reply, RequestKind kind, RequestReply& out) {
    const char* field = kind == RequestKind::Offer ? "offer" : "answer";
    SessionDescriptionPtr description;
    if (reply != nullptr) {
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, description.out(), nullptr);
    }
    if (!description) {
        out.error = QStringLiteral("webrtcbin produced no %1").arg(QLatin1String(field));
        return;
    }
    out.description = fromGst(*description.get());
}

RequestReply readReply(GstPromise* promise, const PromiseContext& ctx) {
    RequestReply reply;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        reply.error = QStringLiteral("GStreamer dropped the request");
        return reply;
    }
    const GstStructure* answer = gst_promise_get_reply(promise);
    reply.error = errorOf(answer);
    if (!reply.error.isEmpty()) {
        return reply;
    }
    switch (ctx.kind) {
    case RequestKind::Offer:
    case RequestKind::Answer:
        readDescription(answer, ctx.kind, reply);
        break;
    case RequestKind::Stats:
        reply.stats = convertStats(answer);
        appendSelectedPair(ctx.webrtc.get(), reply.stats);
        break;
    case RequestKind::SetDescription:
        break;
    }
    return reply;
}

void onPromiseChanged(GstPromise* promise, gpointer data) {
    const auto* ctx = static_cast<const PromiseContext*>(data);
    postToMain(ctx->alive, [onReply = ctx->onReply, reply = readReply(promise, *ctx)]() mutable {
        onReply(std::move(reply));
    });
}

}  // namespace

void emitWithPromise(GstElement* webrtc, const char* signal, gpointer argument, RequestKind kind, AliveRef alive,
                     std::function<void(RequestReply)> onReply) {
    auto context = std::make_unique<PromiseContext>(
        PromiseContext{kind, ElementPtr::ref(webrtc), std::move(alive), std::move(onReply)});
    const PromisePtr promise(
        gst_promise_new_with_change_func(onPromiseChanged, userData(std::move(context)), destroyUserData<PromiseContext>));
    if (kind == RequestKind::Stats) {
        g_signal_emit_by_name(webrtc, signal, nullptr, promise.get());
    } else {
        g_signal_emit_by_name(webrtc, signal, argument, promise.get());
    }
}

}  // namespace corvane::rtc::detail
