// Handing a torrent that the torrent page made from a real video to real
// qBittorrent and Transmission, each started here on the loopback address
// with a throwaway profile.

#include "local_torrent_clients.h"
#include "media_checks.h"
#include "screens/torrent_screen_state.h"
#include "seed/seed_rules.h"
#include "seed/web_torrent_client.h"
#include "task_wait.h"
#include "test_services.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

const QString announceUrl = u"https://tracker.example/announce.php?passkey=12345678901234567890"_s;
// Each character is here to break a careless encoding: the colon also separates user from password
// in Basic authentication, the space and quotes need percent-encoding in a form, and the Thai
// letters need UTF-8.
const QString password = u"pass: 'ลับ', \"x\""_s;

// Runs a local event loop until the reply is finished and hands the same pointer back, still owned
// by the caller. The isFinished() test matters: if the signal had already been emitted, nothing
// would be left to end the loop.
QNetworkReply* wait(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply;
}

// The info hashes the client holds, asked over its own interface, not through the code under test.
QStringList heldHashes(const LocalTorrentClient& client) {
    // One manager serves all requests, since its cookie jar carries qBittorrent's login session
    // over to the list request. It is declared before the replies, so they are deleted first.
    QNetworkAccessManager network;
    QStringList hashes;
    if (client.kind() == seed::ClientKind::QBittorrent) {
        QNetworkRequest login(QUrl(client.address() + u"/api/v2/auth/login"_s));
        login.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // qBittorrent compares the Referer with its own host as a guard against cross-site
        // requests, so both requests name the client's address.
        login.setRawHeader("Referer", client.address().toUtf8());
        const QByteArray form = "username=" + QUrl::toPercentEncoding(client.user()) +
                                "&password=" + QUrl::toPercentEncoding(client.password());
        // The login's answer is not read here: a refused login shows as a status other than 200 on
        // the list request that follows.
        std::unique_ptr<QNetworkReply> in(wait(network.post(login, form)));
        QNetworkRequest list(QUrl(client.address() + u"/api/v2/torrents/info"_s));
        list.setRawHeader("Referer", client.address().toUtf8());
        std::unique_ptr<QNetworkReply> answer(wait(network.get(list)));
        const QByteArray body = answer->readAll();
        // An unreadable answer becomes a list of one odd entry, never an empty list. Tests that
        // expect an empty client would otherwise pass when the question itself failed.
        if (answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return {u"unreadable: "_s + QString::fromUtf8(body)};
        for (const QJsonValue& torrent : QJsonDocument::fromJson(body).array())
            hashes.append(torrent.toObject().value(u"hash"_s).toString());
        return hashes;
    }
    QNetworkRequest request(QUrl(client.address() + u"/transmission/rpc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization",
                         "Basic " + (client.user() + u':' + client.password()).toUtf8().toBase64());
    const QByteArray call = R"({"method":"torrent-get","arguments":{"fields":["hashString"]}})";
    // Transmission answers a request without a session id with status 409 and puts the id in a
    // header. The first post only fetches that id; the second repeats the same call with it.
    std::unique_ptr<QNetworkReply> first(wait(network.post(request, call)));
    request.setRawHeader("X-Transmission-Session-Id", first->rawHeader("X-Transmission-Session-Id"));
    std::unique_ptr<QNetworkReply> answer(wait(network.post(request, call)));
    const QJsonObject document = QJsonDocument::fromJson(answer->readAll()).object();
    // A body that is not JSON gives an empty object, whose result is not "success", so it ends
    // here too and is not taken for a client without torrents.
    if (document.value(u"result"_s).toString() != u"success"_s)
        return {u"unreadable"_s};
    for (const QJsonValue& torrent : document.value(u"arguments"_s).toObject().value(u"torrents"_s).toArray())
        hashes.append(torrent.toObject().value(u"hashString"_s).toString());
    return hashes;
}

// The bytes as hex. A file that cannot be opened gives the same empty string as an empty file, so
// callers can tell only that there is readable content.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex()) : QString();
}

} // namespace

// initTestCase makes one video and has the torrent page hash it; every test then starts a client
// of its own and hands over that same torrent. The usual path is client->setup(), useClient to
// store the settings and the password, makeClient for the code under test, and handOver with a
// fresh job. What the client really holds is then asked through heldHashes.
class TorrentClientsRealTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> m_services;
    QTemporaryDir m_dir;
    QString m_folder; // holds the video and its torrent
    QString m_video;
    QString m_torrent;
    // What heldHashes must return after a hand-over that worked.
    QString m_hash;

    // A client of the row's kind, started; skips when the program is missing.
    std::unique_ptr<LocalTorrentClient> startClient() {
        // Reads the `kind` column of the current row, so each test that calls this needs a _data
        // function that adds the column, by kinds() or by itself.
        QFETCH(seed::ClientKind, kind);
        if (const auto missing = LocalTorrentClient::whyMissing(kind))
            QTest::qSkip(qPrintable(*missing), __FILE__, __LINE__);
        auto client = std::make_unique<LocalTorrentClient>(kind, u"uploader"_s, password);
        const QString failure = client->start();
        if (!failure.isEmpty())
            QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        return client;
    }

    // Stores the setup and the secret where makeClient's two callbacks look them up, so it has to
    // run before handOver. The secret is a parameter of its own, apart from the client's real
    // password, so that a test can store a wrong one. testConnection is given both as arguments
    // and does not need this call.
    void useClient(const LocalTorrentClient& client, seed::ClientSetup setup, const QString& secret) {
        seed::saveSetup(*m_services->preferences, setup);
        awaitTask(m_services->credentialStore->write(seed::passwordKey.toString(), secret));
        Q_UNUSED(client)
    }

    // The callbacks fetch the preferences and the credential store from m_services at each call,
    // so a setup saved after this client was made is still seen, and m_services must outlive the
    // client. The settle time is the one duration that tests change: 1.5 seconds by default, five
    // minutes in the stop test.
    seed::WebTorrentClient makeClient(std::chrono::milliseconds settle = std::chrono::milliseconds(1500)) {
        return seed::WebTorrentClient({[this]() -> const Preferences& { return *m_services->preferences; },
                                       [this]() -> CredentialStore& { return *m_services->credentialStore; }},
                                      {std::chrono::seconds(10), std::chrono::milliseconds(100),
                                       std::chrono::seconds(20), settle, std::chrono::seconds(60)});
    }

    // Hands the page's torrent over: the outcome, or the error's text.
    std::pair<std::optional<Job::Outcome>, QString> handOver(seed::WebTorrentClient& client, Job* job) {
        // Turns an AppError into its text so that a test can check outcome and message side by
        // side. Exactly one of them is filled: an outcome with empty text, or no outcome with the
        // description. Other exceptions pass through and fail the test.
        try {
            return {awaitTask(client.handOver(job, {m_torrent, m_folder})), {}};
        } catch (const AppError& error) {
            return {std::nullopt, error.description()};
        }
    }

    // Before it starts the next job it prints the log of the previous one if SHOW_LOG is set, so
    // each log comes out complete, one call late.
    Job* newJob() {
        if (m_lastJob && qEnvironmentVariableIsSet("SHOW_LOG"))
            qInfo().noquote() << m_lastJob->log()->lines().join(u'\n');
        m_lastJob = m_services->jobs->start({u"ส่งให้โปรแกรมบิท"_s, u"TorrentScreen"_s, u"clip"_s, {}});
        return m_lastJob;
    }
    // A QPointer turns null if the job is deleted in the meantime, and newJob then has nothing to
    // print.
    QPointer<Job> m_lastJob;

    static void kinds() {
        QTest::addColumn<seed::ClientKind>("kind");
        QTest::newRow("qBittorrent") << seed::ClientKind::QBittorrent;
        QTest::newRow("Transmission") << seed::ClientKind::Transmission;
    }

    // What no log line may show.
    void checkNoSecret(Job* job) {
        // These checks return only from this helper, but they still mark the running test as
        // failed, and so callers use it as their last step or close to it. "SID=" is how
        // qBittorrent's session cookie begins.
        const QString lines = job->log()->lines().join(u'\n');
        QVERIFY2(!lines.contains(password), qPrintable(lines));
        QVERIFY2(!lines.contains(u"SID="_s), qPrintable(lines));
    }

private slots:
    void initTestCase() {
        // Made before anything can skip or fail, since cleanupTestCase uses it either way and the
        // page state below takes its dialog answers from it.
        m_services = std::make_unique<TestServices>();
        if (const auto reason = whyNoEngine(*m_services->engine))
            QSKIP(qPrintable(*reason));
        const QStringList missing =
            missingImages(*m_services->engine, {u"zandrivo/my-ffmpeg"_s, u"zandrivo/my-mktorrent"_s});
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ") + u" not built; run scripts/engine"_s));
        QVERIFY(m_dir.isValid());
        // A folder name clients must take as typed: Thai, a comma, quotes.
        m_folder = m_dir.filePath(u"งาน, 'ส่ง' \"ลูกค้า\""_s);
        QVERIFY(QDir().mkpath(m_folder));
        // Noise compresses badly, so even two seconds of this small picture give enough bytes for
        // a torrent of more than one piece.
        const QString failure =
            makeVideo(*m_services->engine, m_folder, u"clip.mkv"_s,
                      u"-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -vf noise=alls=30:allf=t "
                      "-c:v libx264 -preset ultrafast -qp 10"_s);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        TorrentScreenState page;
        page.announceUrlField()->setText(announceUrl);
        // 2 to the power of 16, so pieces of 64 KiB.
        page.setPieceSizeExponent(u"16"_s);
        // The fake dialog hands out this prepared answer, so it has to be set before _pickFile
        // asks for a file.
        m_services->fileDialogs->answers = {{QDir(m_folder).filePath(u"clip.mkv"_s)}};
        awaitTask(page._pickFile());
        awaitTask(page._startHashing());
        // The page renames files whose names hold spaces or brackets; clip.mkv has neither, so the
        // path given to the dialog is still valid after hashing.
        m_video = QDir(m_folder).filePath(u"clip.mkv"_s);
        m_torrent = QDir(m_folder).filePath(u"clip.torrent"_s);
        QVERIFY2(QFile::exists(m_torrent), qPrintable(page.log().lines().join(u'\n')));
        QFile torrent(m_torrent);
        QVERIFY(torrent.open(QIODevice::ReadOnly));
        m_hash = seed::infoHash(torrent.readAll());
    }

    void cleanupTestCase() {
        // Called for its side effect alone: it prints the last test's log, which no later test
        // would do. It needs m_services, so the reset comes after it.
        newJob();
        m_services.reset();
    }

    // Added, checked by the client to 100 %, seeding; a second hand-over finds it there.
    void handedOverCheckedAndFoundAgain_data() {
        QTest::addColumn<seed::ClientKind>("kind");
        QTest::addColumn<bool>("paused");
        QTest::newRow("qBittorrent") << seed::ClientKind::QBittorrent << false;
        QTest::newRow("Transmission") << seed::ClientKind::Transmission << false;
        // A paused torrent is checked all the same, and stays paused.
        QTest::newRow("qBittorrent, paused") << seed::ClientKind::QBittorrent << true;
        QTest::newRow("Transmission, paused") << seed::ClientKind::Transmission << true;
    }
    void handedOverCheckedAndFoundAgain() {
        QFETCH(bool, paused);
        const auto client = startClient();
        if (!client)
            return;
        seed::ClientSetup setup = client->setup();
        setup.startPaused = paused;
        setup.category = u"ruvanta"_s;
        setup.tags = u"ทดสอบ,e2e"_s;
        useClient(*client, setup, password);
        seed::WebTorrentClient torrents = makeClient();
        // The setup is tried before anything is stored or handed over, so a client that cannot be
        // reached fails here and not somewhere inside the job.
        QVERIFY(awaitTask(torrents.testConnection(setup, password)).startsWith(seed::clientName(setup.kind)));

        Job* job = newJob();
        const auto [outcome, error] = handOver(torrents, job);
        const QString lines = job->log()->lines().join(u'\n');
        QVERIFY2(outcome == Job::Outcome::Done, qPrintable(error + u'\n' + lines + u'\n' + client->log()));
        // Both texts say that the check reached 100 %. A running torrent goes on to say that it is
        // seeding; a paused one continues with a bracket instead.
        QVERIFY2(
            lines.contains(paused ? u"ตรวจไฟล์ครบ 100 % ("_s : u"ตรวจไฟล์ครบ 100 % กำลังปล่อยไฟล์ (seeding"_s),
            qPrintable(lines));
        // True only when exactly one of the two holds: a paused torrent must not be called seeding
        // anywhere in the log, and a running one must be.
        QVERIFY2(paused != lines.contains(u"seeding"_s), qPrintable(lines));
        QVERIFY2(lines.contains(m_hash), qPrintable(lines));
        // The whole list is compared, so a second entry or some other torrent fails as well as a
        // missing one.
        QCOMPARE(heldHashes(*client), QStringList{m_hash});
        checkNoSecret(job);

        // The same torrent again, with a new job so that its log holds only the second attempt. It
        // still ends as Done, reports the torrent as already there with its progress and folder,
        // and leaves the client with one entry.
        Job* again = newJob();
        const auto [second, secondError] = handOver(torrents, again);
        const QString secondLines = again->log()->lines().join(u'\n');
        QVERIFY2(second == Job::Outcome::Done, qPrintable(secondError + u'\n' + secondLines));
        QVERIFY2(secondLines.contains(u"มีทอร์เรนต์นี้อยู่แล้ว"_s), qPrintable(secondLines));
        QVERIFY2(secondLines.contains(u"100 %"_s) && secondLines.contains(m_folder), qPrintable(secondLines));
        QVERIFY2(!secondLines.contains(u"📤"_s), qPrintable(secondLines));
        QCOMPARE(heldHashes(*client), QStringList{m_hash});
    }

    // A wrong password is refused with its message, at the test and at a hand-over; nothing is added.
    void aWrongPasswordIsRefused_data() { kinds(); }
    void aWrongPasswordIsRefused() {
        const auto client = startClient();
        if (!client)
            return;
        const seed::ClientSetup setup = client->setup();
        const QString refused = seed::clientName(setup.kind) + u" ไม่รับชื่อผู้ใช้หรือรหัสผ่าน"_s;
        seed::WebTorrentClient torrents = makeClient();
        // The password given as an argument. QFAIL records the failure and returns, so only the
        // AppError that is expected lands in the catch.
        try {
            awaitTask(torrents.testConnection(setup, u"wrong"_s));
            QFAIL("a wrong password must be refused");
        } catch (const AppError& error) {
            QVERIFY2(error.description().startsWith(refused), qPrintable(error.description()));
        }
        // The same wrong password once more, now by way of the credential store, which is where a
        // hand-over reads it.
        useClient(*client, setup, u"wrong"_s);
        Job* job = newJob();
        const auto [outcome, error] = handOver(torrents, job);
        QVERIFY2(!outcome && error.startsWith(refused), qPrintable(error));
        // heldHashes logs in with the password the client was started with, so it can still see
        // that nothing was added.
        QCOMPARE(heldHashes(*client), QStringList{});
        checkNoSecret(job);
    }

    // Set up as the other kind: told as not a client of that kind.
    void theOtherKindIsNotThatClient_data() { kinds(); }
    void theOtherKindIsNotThatClient() {
        const auto client = startClient();
        if (!client)
            return;
        seed::ClientSetup setup = client->setup();
        // Only the kind is switched; address, user and password stay those of the running client.
        // A qBittorrent is thus addressed as Transmission, and the other way round.
        setup.kind = setup.kind == seed::ClientKind::QBittorrent ? seed::ClientKind::Transmission
                                                                 : seed::ClientKind::QBittorrent;
        seed::WebTorrentClient torrents = makeClient();
        try {
            awaitTask(torrents.testConnection(setup, password));
            QFAIL("the other kind must not pass");
        } catch (const AppError& error) {
            QVERIFY2(error.description().startsWith(u"สิ่งที่ตอบที่ "_s + client->address() + u" ไม่ใช่ "_s +
                                                    seed::clientName(setup.kind)),
                     qPrintable(error.description()));
            // The right password was given to something that turned out to be the wrong program,
            // so the message must not repeat it.
            QVERIFY2(!error.description().contains(password), qPrintable(error.description()));
        }
    }

    // A stop while the client's check stands short ends the wait at once, as
    // stopped, and takes the torrent out again: a stop leaves nothing half done.
    void aStopEndsTheWait_data() { kinds(); }
    void aStopEndsTheWait() {
        const auto client = startClient();
        if (!client)
            return;
        seed::ClientSetup setup = client->setup();
        // Maps m_dir to a folder that does not exist for the client, so it looks for the video in
        // the wrong place and its check stays short of 100 %.
        setup.localFolder = m_dir.path();
        setup.clientFolder = m_dir.filePath(u"elsewhere"_s);
        useClient(*client, setup, password);
        // With the default of 1.5 seconds the hand-over could give up on the short check at about
        // the time the stop arrives. Five minutes leave the stop as the only thing that can end
        // the wait early.
        seed::WebTorrentClient torrents = makeClient(std::chrono::milliseconds(300000));
        Job* job = newJob();
        // Fires from the event loop while handOver is waiting. The job is the timer's context
        // object, so nothing is called if the job is gone by then.
        QTimer::singleShot(1500, job, &Job::stop);
        QElapsedTimer clock;
        clock.start();
        const auto [outcome, error] = handOver(torrents, job);
        const QString lines = job->log()->lines().join(u'\n');
        QVERIFY2(outcome == Job::Outcome::Stopped, qPrintable(error + u'\n' + lines));
        // One minute is far below the five-minute settle time, so passing this shows that the stop
        // ended the wait and not the timeout.
        QVERIFY2(clock.elapsed() < 60000, "the stop did not end the wait");
        QVERIFY2(lines.contains(u"เลิกรอ "_s + seed::clientName(setup.kind) + u" ตรวจไฟล์"_s),
                 qPrintable(lines));
        QVERIFY2(lines.contains(u"นำทอร์เรนต์ออกจาก "_s + seed::clientName(setup.kind) + u" แล้ว"_s),
                 qPrintable(lines));
        QCOMPARE(heldHashes(*client), QStringList{});
    }

    // A client that was stopped: its port refuses, and the message says to start it.
    void aStoppedClientIsTold_data() { kinds(); }
    void aStoppedClientIsTold() {
        const auto client = startClient();
        if (!client)
            return;
        // Read while the client still runs; the attempt then goes to the address it had before it
        // was stopped.
        const seed::ClientSetup setup = client->setup();
        useClient(*client, setup, password);
        client->stop();
        seed::WebTorrentClient torrents = makeClient();
        Job* job = newJob();
        const auto [outcome, error] = handOver(torrents, job);
        QVERIFY2(!outcome, "a stopped client cannot take a torrent");
        QVERIFY2(error.startsWith(client->address() + u" ไม่รับการเชื่อมต่อ"_s), qPrintable(error));
        QVERIFY2(error.contains(u"ตรวจสอบว่า "_s + seed::clientName(setup.kind) + u" เปิดอยู่"_s),
                 qPrintable(error));
        // Started again, it holds nothing of the attempt.
        QVERIFY(client->start().isEmpty());
        QCOMPARE(heldHashes(*client), QStringList{});
        // The failed attempt must leave the torrent file on disk, readable and not empty, so that
        // the user can try again.
        QCOMPARE(readAll(m_torrent).isEmpty(), false);
    }

    // A mapping to a folder the client does not hold the video in: the client's
    // check finds nothing, the failure names the path it looked at, and the
    // torrent is taken out again.
    void aWrongMappingFailsAndLeavesNothing_data() { kinds(); }
    void aWrongMappingFailsAndLeavesNothing() {
        const auto client = startClient();
        if (!client)
            return;
        seed::ClientSetup setup = client->setup();
        // The trailing slash is deliberate: the stop test maps the same folder without one, and
        // here the expected path must still come out with a single slash.
        setup.localFolder = m_dir.path() + u'/';
        const QString elsewhere = m_dir.filePath(u"elsewhere"_s);
        setup.clientFolder = elsewhere;
        useClient(*client, setup, password);
        seed::WebTorrentClient torrents = makeClient();
        Job* job = newJob();
        const auto [outcome, error] = handOver(torrents, job);
        const QString lines = job->log()->lines().join(u'\n');
        // The mapping swaps the front part of the path and keeps the rest: m_dir/<video folder>
        // becomes elsewhere/<video folder>. The error has to name this translated path, as it is
        // the one the client looked at.
        const QString looked = elsewhere + u'/' + QFileInfo(m_folder).fileName();
        QVERIFY2(!outcome, qPrintable(lines));
        QVERIFY2(error.contains(u"พบข้อมูลเพียง 0 %"_s) && error.contains(looked),
                 qPrintable(error + u'\n' + lines));
        QVERIFY2(lines.contains(u"นำทอร์เรนต์ออกจาก "_s + seed::clientName(setup.kind) + u" แล้ว"_s),
                 qPrintable(lines));
        QCOMPARE(heldHashes(*client), QStringList{});
        // Taking the torrent out of the client must not delete the user's video along with it.
        QVERIFY(QFileInfo(m_video).size() > 0);
        QVERIFY2(!QFileInfo::exists(elsewhere), "the client made the folder it was wrongly sent to");
    }
};

QTEST_GUILESS_MAIN(TorrentClientsRealTest)
#include "tst_torrent_clients_real.moc"
