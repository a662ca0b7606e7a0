// Admission driven through fake signaling, sessions and dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QPromise>
#include <QtTest/QTest>
#include <qcoro/qcorofuture.h>
#include <deque>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/directory/signaling_client.h"
#include "app/session/admission.h"
#include "app/session/admission_proof.h"
#include "fake_sessions.h"

namespace corvane {
namespace {

using test::FakeSession;
using test::FakeSessions;

// One record per outgoing signal. SetUp's two signaling callbacks fill it: connect-requests are
// stored with accepted false, and responses with their own accepted flag. data is an empty
// optional when a response carried no payload.
struct Sent {
    QString to;
    bool request = false;  // connect-request, else connect-response
    bool accepted = false;
    std::optional<QJsonObject> data;
};

// A consent dialog held open until the test answers it.
struct OpenDialog {
    // askConsent starts this promise and awaits its future. answerDialog, or TearDown for dialogs
    // left open, adds the single result and finishes it.
    QPromise<bool> answer;
};

// Builds an Admission on recording fakes: signaling callbacks append to sent, and UI callbacks
// append to logs, snacks, consentAsked and screens. Each test drives it through request, response
// and connect, then inspects those fields.
class AdmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings live in this test's own temporary directory, so no test sees values another
        // test stored.
        settings = std::make_unique<AppSettings>(dir.path());
        // The first callback takes connect-requests and the second takes connect-responses; the
        // Sent.request flag records which one fired.
        AdmissionSignals sigs{
            [this](const QString& to, const QJsonObject& data) {
                sent.push_back({to, true, false, data});
            },
            [this](const QString& to, bool accepted, const std::optional<QJsonObject>& data) {
                sent.push_back({to, false, accepted, data});
            }};
        AdmissionUi ui;
        ui.log = [this](const QString& t) { logs.append(t); };
        ui.snack = [this](const QString& t) { snacks.append(t); };
        // The asker is always recorded. Without holdConsent the dialog answers at once with
        // consentAnswer. Otherwise the coroutine parks on an OpenDialog that the test resolves
        // later.
        ui.askConsent = [this](const QString& from) -> QCoro::Task<bool> {
            consentAsked.append(from);
            if (!holdConsent) {
                co_return consentAnswer;
            }
            auto dialog = std::make_shared<OpenDialog>();
            // The promise is started before its future is awaited, so TearDown's isFinished check
            // stays false until an answer is given.
            dialog->answer.start();
            // openDialogs shares ownership with the coroutine, so the promise stays reachable for
            // answerDialog and TearDown by index.
            openDialogs.push_back(dialog);
            co_return co_await qCoro(dialog->answer.future()).waitForFinished();
        };
        ui.askPassword = [this]() -> QCoro::Task<std::optional<PasswordAnswer>> {
            ++passwordAsked;
            co_return passwordAnswer;
        };
        ui.canDecode = [this]() -> QCoro::Task<bool> { co_return canDecode; };
        ui.openSessionScreen = [this](bool intro) { screens.append(intro); };
        ui.closeSessionScreen = [this] { ++screensClosed; };
        // Time moves only when a test changes now. For example, adding kFirstCooldownMs is how the
        // throttle tests end a pause.
        ui.nowMs = [this] { return now; };
        ui.passwordRenewed = [this] { ++passwordsRenewed; };
        admission = std::make_unique<Admission>(*settings, sigs, sessions, ui);
        // A registered state lets outgoing connects go out. OutgoingChecksAndIgnoredResponses
        // shows that the connected state alone yields the no_server_conn snack.
        admission->setSignalState(SignalState::registered);
        // Our own ID. Connecting to it is refused with enter_valid_id.
        admission->setMyId(QStringLiteral("111111111"));
    }
    void TearDown() override {
        // Dialogs a test left open are declined, so that the admissions
        // waiting on them end instead of staying suspended for good.
        for (const auto& dialog : openDialogs) {
            if (!dialog->answer.future().isFinished()) {
                dialog->answer.addResult(false);
                dialog->answer.finish();
            }
        }
        // Runs the event loop briefly so the coroutines resumed by the declines can finish before
        // the fixture is destroyed.
        QTest::qWait(20);
    }

    void request(const QString& from, const QJsonObject& data) {
        // The returned task is kept in tasks so it outlives this call while the admission is still
        // suspended.
        tasks.push_back(admission->onConnectRequest(from, data));
    }
    void response(const QString& from, bool accepted, const QJsonObject& data = {}) {
        tasks.push_back(admission->onConnectResponse(from, accepted, data));
    }
    void connect(const QString& field) { tasks.push_back(admission->requestConnection(field)); }
    void answerDialog(size_t index, bool yes) {
        QPromise<bool>& answer = openDialogs.at(index)->answer;
        answer.addResult(yes);
        answer.finish();
        // Gives the awaiting admission time to resume, so the checks that follow see its reply and
        // logs.
        QTest::qWait(20);
    }
    // Returns an empty Sent when nothing was sent, so an assertion fails instead of reading past
    // the end.
    Sent lastSent() const { return sent.empty() ? Sent{} : sent.back(); }
    QString rejectionLogged() const {
        // Scans from newest to oldest, so the latest rejection line wins. It returns an empty
        // string when there is none.
        for (auto it = logs.crbegin(); it != logs.crend(); ++it) {
            if (it->startsWith(QStringLiteral("Отклонил"))) {
                return *it;
            }
        }
        return {};
    }
    // Gets a challenge for `from` and returns its nonce.
    QString challenge(const QString& from) {
        // A request with pwok but no proof. Without auto-accept it is expected to draw a reply
        // carrying needPassword and a nonce. value_or yields an empty nonce when the reply has no
        // data, as happens when the host accepts at once.
        request(from, QJsonObject{{"nv", false}, {"cur", false}, {"pwok", true}});
        return lastSent().data.value_or(QJsonObject{}).value("nonce").toString();
    }

    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    FakeSessions sessions;
    std::unique_ptr<Admission> admission;
    std::vector<Sent> sent;
    QStringList logs;
    QStringList snacks;
    QStringList consentAsked;
    bool consentAnswer = true;
    bool holdConsent = false;
    std::vector<std::shared_ptr<OpenDialog>> openDialogs;
    int passwordAsked = 0;
    std::optional<PasswordAnswer> passwordAnswer;
    bool canDecode = false;
    QList<bool> screens;
    int screensClosed = 0;
    int64_t now = 0;
    int passwordsRenewed = 0;
    std::vector<QCoro::Task<>> tasks;
};

// The expected host reply. Challenge and ChallengeWrong differ only in the wrong flag and in the
// log line.
enum class Outcome { Accept, Challenge, ChallengeWrong, Consent, Reject };
// Auto-accept on or off, crossed with whether an access password (P) is set.
enum class Column { AutoNoP, NotAutoNoP, PAuto, PNotAuto };
// The request's shape. Plain has pwok but no proof, and NoPwok has neither. PwCorrect and PwWrong
// prove over a nonce from a prior challenge. PwNoNonce proves over "00", which the host never
// issued. NoPw asks to go ahead without a password.
enum class Kind { Plain, NoPwok, PwCorrect, PwWrong, PwNoNonce, NoPw };

struct Row {
    Kind kind;
    Column column;
    Outcome outcome;
};

class DecisionTable : public AdmissionTest, public ::testing::WithParamInterface<Row> {};

TEST_P(DecisionTable, HostDecides) {
    const Row row = GetParam();
    const bool hasP = row.column == Column::PAuto || row.column == Column::PNotAuto;
    // Auto-accept is on for AutoNoP and PAuto only.
    settings->autoAccept.set(row.column == Column::AutoNoP || row.column == Column::PAuto);
    settings->accessPassword.set(hasP ? QStringLiteral("access-pw") : QString());
    const QString from = QStringLiteral("222222222");

    QString nonce;
    // Proof kinds need a nonce from the host, so one challenge is made first.
    if (row.kind == Kind::PwCorrect || row.kind == Kind::PwWrong) {
        // Under auto-accept there is no challenge; the proof then uses a
        // nonce the host never sent.
        nonce = challenge(from);
        // An empty nonce means the host accepted instead of challenging. The test makes a fresh
        // nonce, forgets the created session and closes everything, so the real request below
        // starts from an idle host.
        if (nonce.isEmpty()) {
            nonce = admission::newNonce();
            sessions.created.clear();
            // The returned task is discarded on purpose.
            static_cast<void>(admission->closeAll());
        }
        // Only the reply to the request below should be checked.
        sent.clear();
        consentAsked.clear();
    }
    // nv and cur are set true so the created session's peerNativeVideo and peerWantsCursor can be
    // checked.
    QJsonObject data{{"nv", true}, {"cur", true}};
    if (row.kind != Kind::NoPwok) {
        data.insert("pwok", true);
    }
    // The proof uses the access password when one is set, else the session password. For example,
    // PNotAuto proves with "access-pw".
    const QString password = hasP ? QStringLiteral("access-pw") : settings->sessionPassword();
    switch (row.kind) {
        case Kind::PwCorrect: data.insert("pw", admission::authAnswer(nonce, password)); break;
        case Kind::PwWrong: data.insert("pw", admission::authAnswer(nonce, "nope")); break;
        case Kind::PwNoNonce: data.insert("pw", admission::authAnswer("00", password)); break;
        case Kind::NoPw: data.insert("noPw", true); break;
        default: break;
    }
    // Sessions left by the challenge step are excluded from the count.
    const int before = sessions.created.size();
    request(from, data);

    // Every cell expects exactly some answer to the requester, and never a connect-request.
    ASSERT_FALSE(sent.empty());
    const Sent answer = lastSent();
    EXPECT_EQ(answer.to, from);
    EXPECT_FALSE(answer.request);
    switch (row.outcome) {
        case Outcome::Accept:
        case Outcome::Consent:
            EXPECT_TRUE(answer.accepted);
            // Accepted replies carry no payload.
            EXPECT_FALSE(answer.data.has_value());
            ASSERT_EQ(sessions.created.size(), before + 1);
            EXPECT_TRUE(sessions.created.last()->request.host);
            EXPECT_TRUE(sessions.created.last()->request.peerNativeVideo);
            EXPECT_TRUE(sessions.created.last()->request.peerWantsCursor);
            // Consent cells ask the host user exactly once, and Accept cells never ask.
            EXPECT_EQ(consentAsked.size(), row.outcome == Outcome::Consent ? 1 : 0);
            EXPECT_EQ(admission->hostPeers(), QStringList{from});
            break;
        case Outcome::Challenge:
        case Outcome::ChallengeWrong: {
            EXPECT_FALSE(answer.accepted);
            ASSERT_TRUE(answer.data.has_value());
            EXPECT_TRUE(answer.data->value("needPassword").toBool());
            // Every challenge brings a new 32-character nonce, so a proof over the previous nonce
            // can't be replayed.
            const QString fresh = answer.data->value("nonce").toString();
            EXPECT_EQ(fresh.size(), 32);
            EXPECT_NE(fresh, nonce);
            EXPECT_EQ(answer.data->value("wrong").toBool(), row.outcome == Outcome::ChallengeWrong);
            // The last log names the peer, with either the wrong-password text or the
            // password-requested text.
            EXPECT_EQ(logs.last(), (row.outcome == Outcome::ChallengeWrong
                                        ? QStringLiteral("Неверный пароль от ")
                                        : QStringLiteral("Запрошен пароль у ")) +
                                       from);
            EXPECT_TRUE(consentAsked.isEmpty());
            EXPECT_EQ(sessions.created.size(), before);
            break;
        }
        case Outcome::Reject:
            EXPECT_FALSE(answer.accepted);
            EXPECT_FALSE(answer.data.has_value());
            // The rejection reason is that a password is required and entry without one is
            // refused.
            EXPECT_EQ(rejectionLogged(),
                      "Отклонил " + from + ": нужен пароль (вход без пароля запрещён)");
            break;
    }
}

// Every cell of the host's table; P is tried with and without auto-accept.
std::vector<Row> tableRows() {
    // One Line per Kind. aNoP and noANoP cover the two columns without P, and p covers both
    // columns with P, since setting P makes auto-accept change nothing. For example, PwWrong is
    // accepted under AutoNoP but draws ChallengeWrong in the other three columns.
    struct Line {
        Kind kind;
        Outcome aNoP, noANoP, p;
    };
    const Line lines[] = {
        {Kind::Plain, Outcome::Accept, Outcome::Challenge, Outcome::Challenge},
        {Kind::NoPwok, Outcome::Accept, Outcome::Consent, Outcome::Challenge},
        {Kind::PwCorrect, Outcome::Accept, Outcome::Accept, Outcome::Accept},
        {Kind::PwWrong, Outcome::Accept, Outcome::ChallengeWrong, Outcome::ChallengeWrong},
        {Kind::PwNoNonce, Outcome::Accept, Outcome::ChallengeWrong, Outcome::ChallengeWrong},
        {Kind::NoPw, Outcome::Accept, Outcome::Consent, Outcome::Reject},
    };
    // 6 lines × 4 columns gives 24 parameter rows.
    std::vector<Row> rows;
    for (const Line& l : lines) {
        rows.push_back({l.kind, Column::AutoNoP, l.aNoP});
        rows.push_back({l.kind, Column::NotAutoNoP, l.noANoP});
        rows.push_back({l.kind, Column::PAuto, l.p});
        rows.push_back({l.kind, Column::PNotAuto, l.p});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(AllCells, DecisionTable, ::testing::ValuesIn(tableRows()));

// Default settings and no access password. The request has a proof but no pwok, and the check is
// that it ends at the consent dialog.
TEST_F(AdmissionTest, NoPwokWithWrongProofReachesConsentWithoutAccessPassword) {
    const QString nonce = challenge("p");
    request("p", QJsonObject{{"pw", admission::authAnswer(nonce, "bad")}});
    EXPECT_EQ(consentAsked, QStringList{"p"});
}

// Three auto-accepted sessions plus d's pending consent fill four slots. A second request from d
// is refused as already in progress, and e is refused for the limit. Once d is declined, its slot
// frees and e reaches consent.
TEST_F(AdmissionTest, LimitOfFourCountsPendingRequests) {
    settings->autoAccept.set(true);
    for (const char* peer : {"a", "b", "c"}) {
        request(peer, QJsonObject{{"pwok", true}});
    }
    settings->autoAccept.set(false);
    holdConsent = true;
    request("d", QJsonObject{});  // no pwok: consent dialog, left open
    ASSERT_EQ(openDialogs.size(), 1u);
    request("d", QJsonObject{});
    EXPECT_EQ(rejectionLogged(), "Отклонил d: запрос от него уже обрабатывается");
    request("e", QJsonObject{});
    EXPECT_EQ(rejectionLogged(), "Отклонил e: достигнут предел одновременных сессий (4)");
    EXPECT_FALSE(lastSent().accepted);

    answerDialog(0, false);
    EXPECT_EQ(logs.last(), "Отклонил d");
    request("e", QJsonObject{});  // d is no longer pending
    // e's dialog stays open under holdConsent, so hostPeers still lists only the three accepted
    // peers. TearDown later declines it.
    EXPECT_EQ(consentAsked.last(), "e");
    EXPECT_EQ(admission->hostPeers(), (QStringList{"a", "b", "c"}));
}

// After our outgoing connect is accepted we are a controller. New host requests are refused, and
// so is a consent granted late to an earlier request.
TEST_F(AdmissionTest, ControllerRoleRejectsRequestsAndLateConsent) {
    holdConsent = true;
    request("host-asker", QJsonObject{});  // consent dialog open
    connect(" 333 ");
    ASSERT_TRUE(lastSent().request);
    // The target ID is trimmed of spaces.
    EXPECT_EQ(lastSent().to, "333");
    // A controller's request asks for neither native video nor the cursor, and announces pwok.
    EXPECT_EQ(*lastSent().data, (QJsonObject{{"nv", false}, {"cur", false}, {"pwok", true}}));
    response("333", true);
    ASSERT_EQ(admission->controllerPeer(), std::optional<QString>("333"));
    EXPECT_EQ(screens, QList<bool>{true});  // intro, at once

    request("x", QJsonObject{});
    EXPECT_EQ(rejectionLogged(), "Отклонил x: мы в сессии как контроллер");
    answerDialog(0, true);
    EXPECT_EQ(rejectionLogged(), "Отклонил host-asker: мы уже в сессии как контроллер");
    EXPECT_TRUE(admission->hostPeers().isEmpty());
}

// A proof is accepted with either the session password or the access password. A second challenge
// to the same peer replaces its nonce, so a proof over the first nonce draws a wrong challenge.
TEST_F(AdmissionTest, ProofWithSessionOrAccessPasswordButNotWithOldNonce) {
    settings->accessPassword.set("secret access");
    for (const QString& password : {settings->sessionPassword(), QString("secret access")}) {
        const QString peer = "peer-" + password;
        const QString nonce = challenge(peer);
        request(peer, QJsonObject{{"pwok", true}, {"pw", admission::authAnswer(nonce, password)}});
        EXPECT_TRUE(lastSent().accepted) << password.toStdString();
        EXPECT_TRUE(logs.contains("Пароль принят — стартую как хост для " + peer));
    }
    const QString old = challenge("late");
    challenge("late");  // replaces the nonce
    request("late", QJsonObject{{"pwok", true},
                                {"pw", admission::authAnswer(old, settings->sessionPassword())}});
    EXPECT_FALSE(lastSent().accepted);
    EXPECT_TRUE(lastSent().data->value("wrong").toBool());
}

// kMaxWrongHostWide distinct IDs, one wrong guess each and one second apart, trip the host-wide
// throttle. The session password is renewed once and password entry pauses, while the consent path
// still works. After kFirstCooldownMs a proof with the new password is accepted.
TEST_F(AdmissionTest, GuessesSpreadOverManyIdsPausePasswordsAndRenewTheSessionPassword) {
    const QString before = settings->sessionPassword();
    // One wrong guess each from twenty fresh IDs, as from twenty connections.
    for (int i = 0; i < ProofThrottle::kMaxWrongHostWide; ++i) {
        const QString guesser = QStringLiteral("guesser-%1").arg(i);
        request(guesser, QJsonObject{{"pwok", true}, {"pw", admission::authAnswer(challenge(guesser), "guess")}});
        now += 1000;
    }
    EXPECT_EQ(passwordsRenewed, 1);
    EXPECT_NE(settings->sessionPassword(), before);
    EXPECT_TRUE(logs.contains("Слишком много неверных паролей от разных ID — пароль сессии заменён, "
                              "вход по паролю на паузе 1 мин"));

    // Even the right password waits out the pause, and no challenge goes out.
    request("friend", QJsonObject{{"pwok", true}});
    EXPECT_FALSE(lastSent().accepted);
    EXPECT_FALSE(lastSent().data.has_value());
    EXPECT_EQ(rejectionLogged(), "Отклонил friend: слишком много неверных паролей, пауза 1 мин");

    // Asking the host user needs no password and goes on.
    request("asker", QJsonObject{{"noPw", true}});
    EXPECT_TRUE(consentAsked.contains("asker"));

    // Advances time past the pause.
    now += ProofThrottle::kFirstCooldownMs;
    const QString nonce = challenge("friend");
    // Proves with the renewed password, which the settings now return.
    request("friend", QJsonObject{{"pwok", true}, {"pw", admission::authAnswer(nonce, settings->sessionPassword())}});
    EXPECT_TRUE(lastSent().accepted);
}

// The outgoing request ends only on a bye from its target. A bye from any other ID leaves it
// connecting.
TEST_F(AdmissionTest, OnlyTheAskedPeersByeEndsTheOutgoingRequest) {
    connect("444");
    ASSERT_TRUE(admission->connecting());
    admission->onBye("999");
    EXPECT_TRUE(admission->connecting());
    admission->onBye("444");
    EXPECT_FALSE(admission->connecting());
}

// A numeric pw draws no reply at all. The follow-up request from p still gets a challenge, so the
// first request left no in-progress entry behind.
TEST_F(AdmissionTest, NonStringPwGetsNoAnswerAndLeavesNoPendingEntry) {
    request("p", QJsonObject{{"pwok", true}, {"pw", 5}});
    EXPECT_TRUE(sent.empty());
    request("p", QJsonObject{{"pwok", true}});
    EXPECT_TRUE(lastSent().data->value("needPassword").toBool());
}

// The first challenge is answered from the saved password without a dialog. A challenge with wrong
// set shows pw_wrong, asks once, proves with the typed password over the new nonce, and stores it
// in savedPasswords.
TEST_F(AdmissionTest, ControllerAnswersChallengesWithSavedAndTypedPasswords) {
    settings->savedPasswords.set({{"444", "stale"}});
    passwordAnswer = PasswordAnswer{false, "typed", true};
    connect("444");
    const QString n1 = admission::newNonce();
    response("444", false, QJsonObject{{"needPassword", true}, {"nonce", n1}, {"wrong", false}});
    EXPECT_EQ(passwordAsked, 0);
    EXPECT_EQ(lastSent().data->value("pw").toString(), admission::authAnswer(n1, "stale"));
    EXPECT_TRUE(admission->connecting());

    const QString n2 = admission::newNonce();
    response("444", false, QJsonObject{{"needPassword", true}, {"nonce", n2}, {"wrong", true}});
    EXPECT_EQ(snacks.last(), tr("pw_wrong"));
    EXPECT_EQ(passwordAsked, 1);
    EXPECT_EQ(lastSent().data->value("pw").toString(), admission::authAnswer(n2, "typed"));
    EXPECT_EQ(settings->savedPasswords.get().value("444"), "typed");
    EXPECT_TRUE(logs.contains("Отправляю пароль для 444"));
}

// A wrong challenge removes the stale saved password. This dialog answer then makes the controller
// send noPw with no proof and wait for the host's consent.
TEST_F(AdmissionTest, StaleSavedPasswordIsRemovedAndEmptyDialogAsksForConsent) {
    settings->savedPasswords.set({{"444", "stale"}});
    passwordAnswer = PasswordAnswer{true, "", false};
    connect("444");
    response("444", false,
             QJsonObject{{"needPassword", true}, {"nonce", admission::newNonce()}, {"wrong", true}});
    EXPECT_FALSE(settings->savedPasswords.get().contains("444"));
    EXPECT_TRUE(lastSent().data->value("noPw").toBool());
    EXPECT_FALSE(lastSent().data->contains("pw"));
    EXPECT_EQ(logs.last(), "Подключаюсь к 444 без пароля (жду подтверждения хоста)");
}

// A cancelled password dialog sends nothing and ends the attempt, so a new connect to the same ID
// goes out.
TEST_F(AdmissionTest, CancelledPasswordDialogEndsTheAttempt) {
    passwordAnswer.reset();
    connect("444");
    const size_t before = sent.size();
    response("444", false, QJsonObject{{"needPassword", true}, {"nonce", "ab"}});
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(logs.last(), "Подключение к 444 отменено");
    EXPECT_FALSE(admission->connecting());
    connect("444");
    EXPECT_EQ(sent.size(), before + 1) << "a new attempt may start";
}

// A blank field and our own ID each give enter_valid_id. A registered state is needed to send. A
// second connect while one is pending is skipped. A response from a non-target is ignored, and a
// refusal from the target ends the attempt.
TEST_F(AdmissionTest, OutgoingChecksAndIgnoredResponses) {
    connect("   ");
    connect("111111111");
    EXPECT_EQ(snacks, QStringList({tr("enter_valid_id"), tr("enter_valid_id")}));
    admission->setSignalState(SignalState::connected);
    connect("444");
    EXPECT_EQ(snacks.last(), tr("no_server_conn"));
    admission->setSignalState(SignalState::registered);
    connect("444");
    connect("555");
    EXPECT_EQ(logs.last(), "Уже идёт подключение как контроллер — новый запрос пропущен");
    EXPECT_EQ(sent.size(), 1u);
    response("555", true);  // not the outstanding target
    EXPECT_TRUE(admission->connecting());
    response("444", false);
    EXPECT_EQ(snacks.last(), tr("conn_rejected_by", {{"id", "444"}}));
    EXPECT_FALSE(admission->connecting());
}

// kMaxWrong wrong proofs from one peer, each made over the nonce from the previous reply, pause
// that peer. Even the right password is then refused with no challenge, while other peers are
// still challenged. After kFirstCooldownMs the last nonce plus the session password is accepted.
TEST_F(AdmissionTest, ThrottleRejectsAfterFiveWrongProofsUntilTheCooldownEnds) {
    QString nonce = challenge("g");
    for (int i = 0; i < ProofThrottle::kMaxWrong; ++i) {
        request("g", QJsonObject{{"pwok", true}, {"pw", admission::authAnswer(nonce, "guess")}});
        nonce = lastSent().data->value("nonce").toString();
    }
    request("g", QJsonObject{{"pwok", true},
                             {"pw", admission::authAnswer(nonce, settings->sessionPassword())}});
    EXPECT_FALSE(lastSent().accepted);
    EXPECT_FALSE(lastSent().data.has_value());
    EXPECT_EQ(rejectionLogged(), "Отклонил g: слишком много неверных паролей, пауза 1 мин");
    request("other", QJsonObject{{"pwok", true}});
    EXPECT_TRUE(lastSent().data.has_value()) << "other peers are not affected";

    now += ProofThrottle::kFirstCooldownMs;
    request("g", QJsonObject{{"pwok", true},
                             {"pw", admission::authAnswer(nonce, settings->sessionPassword())}});
    EXPECT_TRUE(lastSent().accepted);
}

TEST_F(AdmissionTest, SessionEndByeAndOfflineAndFailedStart) {
    settings->autoAccept.set(true);
    // Auto-accept creates a session at once. Signals reach it only when they come from its peer.
    request("h", QJsonObject{});
    ASSERT_EQ(sessions.created.size(), 1);
    admission->onSignal("h", QJsonObject{{"sdp", "x"}});
    admission->onSignal("nobody", QJsonObject{{"sdp", "y"}});
    EXPECT_EQ(sessions.created[0]->received.size(), 1);

    // A bye from the host peer logs the end and shows session_ended, then peer_offline as the last
    // snack.
    admission->onBye("h");
    EXPECT_TRUE(logs.contains("Партнёр h завершил сессию"));
    EXPECT_TRUE(snacks.contains(tr("session_ended", {{"id", "h"}})));
    EXPECT_EQ(snacks.last(), tr("peer_offline", {{"id", "h"}}));
    EXPECT_TRUE(admission->hostPeers().isEmpty());

    // A start failure logs its reason, clears the controller peer and closes the intro screen that
    // acceptance had opened.
    sessions.failStart = true;
    connect("c");
    response("c", true);
    EXPECT_TRUE(logs.contains("Не удалось начать сессию с c: no ICE"));
    EXPECT_FALSE(admission->controllerPeer().has_value());
    EXPECT_EQ(snacks.last(), tr("session_ended", {{"id", "c"}}));
    EXPECT_EQ(screensClosed, 1) << "the intro screen had opened";

    connect("d");
    // The target going offline ends the pending outgoing request.
    admission->onPeerOffline("d");
    EXPECT_FALSE(admission->connecting());
}

// The session is not destroyed inside onBye itself. It is expected to be freed within a few
// event-loop passes; the loop stops as soon as destroyed is set.
TEST_F(AdmissionTest, EndedSessionIsFreedOnlyAfterItsOwnCodeReturned) {
    settings->autoAccept.set(true);
    request("h", QJsonObject{});
    admission->onBye("h");
    EXPECT_EQ(sessions.destroyed, 0) << "freed inside its own close";
    for (int i = 0; i < 10 && sessions.destroyed == 0; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(sessions.destroyed, 1) << "an ended session must not stay in memory";
}

TEST_F(AdmissionTest, RegistrationTakesTheIdAndTheConnectOptionOnce) {
    // The --connect value is trimmed, giving "42". A second registration in the same run returns
    // nothing.
    const QStringList args{"--tray", "--connect= 42 "};
    EXPECT_EQ(admission->onRegistered("777", args), std::optional<QString>("42"));
    EXPECT_EQ(logs.last(), "Мой ID: 777");
    EXPECT_EQ(admission->myId(), std::optional<QString>("777"));
    EXPECT_EQ(admission->onRegistered("777", args), std::nullopt) << "once per run";
}

// The admission is destroyed while its consent dialog is open. A yes given afterwards must send
// nothing and create no session.
TEST_F(AdmissionTest, ConsentAnsweredAfterShutDownDoesNothing) {
    holdConsent = true;
    request("p", QJsonObject{});
    ASSERT_EQ(openDialogs.size(), 1u);
    admission.reset();
    const size_t before = sent.size();
    answerDialog(0, true);
    EXPECT_EQ(sent.size(), before);
    EXPECT_TRUE(sessions.created.isEmpty());
}

// With matrixIntro off, acceptance opens no screen. openSessionScreenPlain opens it once with
// intro false, and a repeat call adds nothing.
TEST_F(AdmissionTest, SessionScreenOpensOnceWithoutIntro) {
    settings->matrixIntro.set(false);
    connect("c");
    response("c", true);
    EXPECT_TRUE(screens.isEmpty());
    admission->openSessionScreenPlain();
    admission->openSessionScreenPlain();
    EXPECT_EQ(screens, QList<bool>{false});
}

}  // namespace
}  // namespace corvane
