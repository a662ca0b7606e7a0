// Requests that wait for webrtcbin complete exactly once, never inside the
// call that started them: by their reply, their time limit or the close.
#include "wait_task.h"

#include "webrtc/internal/pending_requests.h"

#include <gtest/gtest.h>

namespace corvane::rtc::detail {
namespace {

using test::waitFor;

// Records each completion in order: "ok" for an empty error, otherwise the error text. Each done()
// callback appends to the same list.
struct Recorder {
    QStringList errors;
    PendingRequests::Done done() {
        return [this](RequestReply reply) { errors << (reply.error.isEmpty() ? QStringLiteral("ok") : reply.error); };
    }
};

// With a 50 ms limit the request fails by timeout first; the reply sent afterwards must add no
// second entry. The text shows the message format: name, "timed out after", limit.
TEST(PendingRequests, TimeLimitFailsTheRequestOnceAndALateReplyIsIgnored) {
    PendingRequests requests(50);
    Recorder recorder;
    const quint64 id = requests.start(QStringLiteral("createOffer"), recorder.done());
    ASSERT_TRUE(waitFor([&] { return !recorder.errors.isEmpty(); }, 5000));
    requests.complete(id, {});
    QTest::qWait(100);
    EXPECT_EQ(recorder.errors, QStringList{QStringLiteral("createOffer timed out after 50 ms")});
}

// The second request is answered first, so the order is "ok" then "refused". The repeated reply
// for the first request is ignored. Waiting 150 ms, past the 50 ms limit, shows that no timeout
// fires after a reply.
TEST(PendingRequests, ReplyBeforeTheTimeLimitIsTheOnlyCompletion) {
    PendingRequests requests(50);
    Recorder recorder;
    const quint64 first = requests.start(QStringLiteral("getStats"), recorder.done());
    const quint64 second = requests.start(QStringLiteral("getStats"), recorder.done());
    requests.complete(second, {});
    requests.complete(first, RequestReply{QStringLiteral("refused"), {}, {}});
    requests.complete(first, {});
    QTest::qWait(150);
    EXPECT_EQ(recorder.errors, (QStringList{QStringLiteral("ok"), QStringLiteral("refused")}));
}

// A 10 s limit ensures only failAll can complete these two requests during the test. The empty
// list right after the call shows that completion is deferred to a later event-loop turn.
TEST(PendingRequests, CloseFailsEveryWaitingRequestOnTheNextTurn) {
    PendingRequests requests(10000);
    Recorder recorder;
    const quint64 id = requests.start(QStringLiteral("createAnswer"), recorder.done());
    requests.start(QStringLiteral("getStats"), recorder.done());
    requests.failAll(QStringLiteral("peer connection closed"));
    EXPECT_TRUE(recorder.errors.isEmpty()) << "completed inside the call";
    ASSERT_TRUE(waitFor([&] { return recorder.errors.size() == 2; }, 5000));
    requests.complete(id, {});
    QTest::qWait(20);
    EXPECT_EQ(recorder.errors,
              (QStringList{QStringLiteral("peer connection closed"), QStringLiteral("peer connection closed")}));

    // finishLater also defers: the count stays at 2 right after the call and reaches 3 only once
    // the loop runs.
    PendingRequests::finishLater(recorder.done(), {});
    EXPECT_EQ(recorder.errors.size(), 2) << "completed inside the call";
    ASSERT_TRUE(waitFor([&] { return recorder.errors.size() == 3; }, 5000));
}

}  // namespace
}  // namespace corvane::rtc::detail
