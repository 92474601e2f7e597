// The torrent creator and Auto Batch page states driven against the real
// engine and tool images, with only the dialogs and the secret store faked.

#include "media_checks.h"
#include "screens/batch_screen_state.h"
#include "screens/thumbnail_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "services/bencode.h"
#include "task_wait.h"
#include "test_services.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

// torrentFault compares against this constant, so a test that uses it has to type exactly this URL
// into the page.
const QString announceUrl =
    QStringLiteral("https://tracker.example/announce.php?passkey=12345678901234567890/");

// Throws when the file cannot be opened. torrentFault catches that and reports it as a fault, so a
// missing torrent needs no check of its own there.
BValue decodeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BencodeError("cannot open " + path.toStdString());
    return BencodeDecoder::decode(file.readAll());
}

// What is wrong with a torrent of the file at `path`: the announce URL, the
// private flag, the piece length, the name and length, or a piece's hash.
QString torrentFault(const QString& torrent, const QString& path, qint64 pieceLength) {
    // Returns the first fault found, or an empty string when the torrent is right. The cheap
    // fields come first and each is looked up before it is read, so an absent key gives a message
    // and not a null access. Hashing the file against the pieces comes last.
    try {
        const BValue doc = decodeFile(torrent);
        const BValue* announce = doc.find("announce");
        const BValue* info = doc.find("info");
        if (!announce || QString::fromUtf8(announce->bytes) != announceUrl)
            return QStringLiteral("announce URL is %1")
                .arg(announce ? QString::fromUtf8(announce->bytes) : "absent");
        if (!info)
            return QStringLiteral("no info");
        if (!info->find("private") || info->find("private")->integer != 1)
            return QStringLiteral("not private");
        if (!info->find("piece length") || info->find("piece length")->integer != pieceLength)
            return QStringLiteral("another piece length");
        if (!info->find("name") || QString::fromUtf8(info->find("name")->bytes) != QFileInfo(path).fileName())
            return QStringLiteral("another name");
        if (!info->find("length") || info->find("length")->integer != QFileInfo(path).size())
            return QStringLiteral("another length");
        return pieceFault(*info, path);
    } catch (const std::exception& e) {
        // A torrent that is missing or does not decode arrives here and becomes text like any
        // other fault.
        return QString::fromUtf8(e.what());
    }
}

} // namespace

// Each test prepares the answer of the fake file dialog, calls the page state's own handlers and
// then judges the log and the files on disk. Engine, services and temporary folder are shared by
// all tests, so each test works in a folder of its own. The page states take no services as
// arguments, which is why m_services must exist before the first of them is made.
class TorrentPagesRealEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> m_services;
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        m_services = std::make_unique<TestServices>();
        if (const auto reason = whyNoEngine(*m_services->engine))
            QSKIP(qPrintable(*reason));
        // All three images are needed: ffmpeg for the sample videos, vcsi for the sheets and
        // mktorrent for the torrents. A missing engine skips the run, a missing image fails it.
        const QStringList missing = missingImages(
            *m_services->engine, {QStringLiteral("zandrivo/my-ffmpeg"), QStringLiteral("zandrivo/my-vcsi"),
                                  QStringLiteral("zandrivo/my-mktorrent")});
        QVERIFY2(missing.isEmpty(),
                 qPrintable(missing.join(u", ") + QStringLiteral(" not built; run scripts/engine")));
        QVERIFY(m_dir.isValid());
    }

    // Ends the services while m_dir still exists; by declaration order the folder would otherwise
    // be removed first.
    void cleanupTestCase() { m_services.reset(); }

    void theTorrentPageRenamesAndHashes() {
        const QString folder = m_dir.filePath(QStringLiteral("torrent page"));
        QVERIFY(QDir().mkpath(folder));
        // Noisy pictures at a high quality: several megabytes, so many pieces.
        const QString failure =
            makeVideo(*m_services->engine, folder, QStringLiteral("My Movie (2024).mkv"),
                      QStringLiteral("-f lavfi -i testsrc2=size=640x360:rate=25:duration=6 "
                                     "-vf noise=alls=40:allf=t -c:v libx264 -preset ultrafast -qp 8"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        TorrentScreenState state;
        state.announceUrlField()->setText(announceUrl);
        // 2 to the power of 19 is 524288 bytes, the 512 * 1024 given to torrentFault below.
        state.setPieceSizeExponent(QStringLiteral("19"));
        m_services->fileDialogs->answers = {{QDir(folder).filePath(QStringLiteral("My Movie (2024).mkv"))}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());

        const QStringList lines = state.log().lines();
        // The spaces become underscores and the brackets go. The torrent takes the cleaned name
        // too, which torrentFault confirms from the name inside it.
        const QString renamed = QDir(folder).filePath(QStringLiteral("My_Movie_2024.mkv"));
        const QString torrent = QDir(folder).filePath(QStringLiteral("My_Movie_2024.torrent"));
        QVERIFY2(lines.contains(QStringLiteral(
                     "✏️ เปลี่ยนชื่อไฟล์อัตโนมัติ: "
                     "My_Movie_2024.mkv")),
                 qPrintable(lines.join(u'\n')));
        // endsWith on a list compares the whole last row, so nothing may be logged after the saved
        // path.
        QVERIFY2(lines.endsWith(QStringLiteral("📁 บันทึกไฟล์ไว้ที่: ") + torrent), qPrintable(lines.join(u'\n')));
        // mktorrent redraws its count after carriage returns: one row, the final count.
        const QStringList hashed = lines.filter(QStringLiteral("Hashed"));
        QVERIFY2(hashed.size() == 1, qPrintable(lines.join(u'\n')));
        // The \1 repeats the first number: "Hashed 9 of 9 pieces." passes, while a count that
        // stopped at "Hashed 8 of 9 pieces." does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^Hashed (\\d+) of \\1 pieces\\.$"))
                     .match(hashed.first())
                     .hasMatch(),
                 qPrintable(hashed.first()));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("My Movie (2024).mkv"))));
        // The selection must follow the rename, or a second run from the same page would look for
        // a file that is gone.
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(renamed));
        // More than three pieces' worth of bytes means at least four pieces, so the hash
        // comparison below covers more than a single piece.
        QVERIFY(QFileInfo(renamed).size() > 3 * 512 * 1024);
        const QString fault = torrentFault(torrent, renamed, 512 * 1024);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // While mktorrent hashes, every local user can read the process list:
    // neither the `docker` client nor the container's mktorrent may show the
    // passkey there. The torrent still announces to the URL, and its info hash
    // is the one mktorrent makes when given the URL itself.
    void thePasskeyNeverReachesTheProcessList() {
        const QString folder = m_dir.filePath(QStringLiteral("process list"));
        QVERIFY(QDir().mkpath(folder));
        const QString passkey = QStringLiteral("f00dfeedc0ffee4242");
        // A passkey of its own and not the shared announceUrl, so a match in the process list can
        // only come from this run.
        const QString url = QStringLiteral("https://tracker.example/announce.php?passkey=") + passkey;
        const QString file = QDir(folder).filePath(QStringLiteral("Clean.bin"));
        {
            QFile video(file); // mktorrent reads every byte of a sparse file too
            // 1.5 GiB without taking up the disk space: large enough for the hashing to last over
            // many polls.
            QVERIFY(video.open(QIODevice::WriteOnly) && video.resize(qint64(1536) << 20));
        }
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        m_services->fileDialogs->answers = {{file}};
        awaitTask(state._pickFile());
        // Started but not awaited, so that the loop below can look at the process list while the
        // job runs.
        QCoro::Task<> run = state._startHashing();
        int polls = 0;
        QStringList seen; // the rows that show mktorrent at work
        while (!run.isReady()) {
            QProcess ps;
            // -ww lifts the limit on the row width. A row cut short could hide the very part of a
            // command line that holds the passkey.
            ps.start(QStringLiteral("ps"),
                     {QStringLiteral("-eww"), QStringLiteral("-o"), QStringLiteral("args")});
            QVERIFY(ps.waitForFinished(10000));
            const QString rows = QString::fromLocal8Bit(ps.readAllStandardOutput());
            ++polls;
            for (const QString& row : rows.split(u'\n'))
                if (row.contains(QStringLiteral("mktorrent")) && !row.startsWith(QStringLiteral("ps ")))
                    seen.append(row);
            // Every row of the list is searched, not just those that name mktorrent, so a shell or
            // helper process that carried the URL would be caught too.
            QVERIFY2(!rows.contains(passkey), qPrintable(rows));
            // Besides spacing out the polls, this runs the event loop. The hashing task advances
            // only there, so without it isReady() would never turn true.
            QTest::qWait(20);
        }
        // The container's mktorrent and its `docker` client were both seen, so the polls
        // looked while the hashing ran.
        QVERIFY2(
            seen.filter(QRegularExpression(QStringLiteral("docker run .*zandrivo/my-mktorrent"))).size() > 0,
            qPrintable(seen.join(u'\n') + QStringLiteral("\npolls: ") + QString::number(polls)));
        // A container's process shows in the host's list under its path inside the image, which
        // tells it apart from the `docker` client's row.
        QVERIFY2(seen.filter(QRegularExpression(QStringLiteral("^/usr/bin/mktorrent "))).size() > 0,
                 qPrintable(seen.join(u'\n')));
        const QString torrent = QDir(folder).filePath(QStringLiteral("Clean.torrent"));
        QVERIFY2(state.log().lines().endsWith(QStringLiteral("📁 บันทึกไฟล์ไว้ที่: ") + torrent),
                 qPrintable(state.log().lines().join(u'\n')));

        // mktorrent itself given the URL: the same info hash, the same announce.
        const CollectedResult direct = awaitTask(m_services->engine->collectedRun(
            ToolRun{QStringLiteral("zandrivo/my-mktorrent"),
                    folder,
                    QStringLiteral("/data"),
                    {"-p", "-l", "18", "-a", url, "-o", "direct.torrent", "Clean.bin"},
                    {},
                    {}}));
        // This run has the URL on its command line, which is why it comes after the last poll. Its
        // "-l 18" has to equal the page's default piece size, as the test never sets one: another
        // piece length would give another info hash.
        QVERIFY2(direct.exitCode == 0, qPrintable(direct.errorOutput));
        QFile made(torrent);
        QFile reference(QDir(folder).filePath(QStringLiteral("direct.torrent")));
        QVERIFY(made.open(QIODevice::ReadOnly) && reference.open(QIODevice::ReadOnly));
        const QByteArray madeBytes = made.readAll();
        const QByteArray referenceBytes = reference.readAll();
        const BValue ours = BencodeDecoder::decode(madeBytes);
        const BValue theirs = BencodeDecoder::decode(referenceBytes);
        // Hashes the exact bytes between the info value's begin and end as they stand in the file,
        // with no re-encoding that could hide a difference. The offsets belong to the buffer the
        // document was decoded from, so the two arguments must come from the same file.
        const auto infoHash = [](const QByteArray& bytes, const BValue& doc) {
            const BValue* info = doc.find("info");
            return QCryptographicHash::hash(bytes.mid(info->begin, info->end - info->begin),
                                            QCryptographicHash::Sha1)
                .toHex();
        };
        // The announce URL lies outside the info dictionary, so it can reach the torrent by
        // another way than mktorrent's arguments and leave this hash as it is.
        QCOMPARE(infoHash(madeBytes, ours), infoHash(referenceBytes, theirs));
        QCOMPARE(ours.find("announce")->bytes, url.toUtf8());
        QCOMPARE(ours.find("announce")->bytes, theirs.find("announce")->bytes);
        // A list of trackers would be a second place for the URL, and clients that know it prefer
        // it to the plain announce key.
        QVERIFY(!ours.find("announce-list") && !theirs.find("announce-list"));
    }

    void autoBatchOfALongAndAShortVideo() {
        const QString folder = m_dir.filePath(QStringLiteral("batch"));
        QVERIFY(QDir().mkpath(folder));
        const QString longTitle = QStringLiteral("หนัง ยาว");
        const QString shortTitle = QStringLiteral("Short Clip");
        // The colours turn once round the hue circle, so no two moments look alike.
        QString failure =
            makeVideo(*m_services->engine, folder, longTitle + ".mp4",
                      QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=130 "
                                     "-f lavfi -i sine=frequency=440:duration=130 -vf hue=H=2*PI*t/130 "
                                     "-c:v libx264 -preset ultrafast -c:a aac -shortest"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Unlike the long video this one has no sound track, so the batch is also run on a file
        // with video alone.
        failure = makeVideo(
            *m_services->engine, folder, shortTitle + ".mp4",
            QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=20 -vf hue=H=2*PI*t/20 "
                           "-c:v libx264 -preset ultrafast"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        BatchScreenState state;
        state.announceUrlField()->setText(announceUrl);
        // One answer that holds two paths, as from a dialog where two files were selected at once.
        m_services->fileDialogs->answers = {
            {QDir(folder).filePath(longTitle + ".mp4"), QDir(folder).filePath(shortTitle + ".mp4")}};
        awaitTask(state._pickFiles());
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        const QString log = lines.join(u'\n');

        // Two minutes lie past the end of the short one: its poster is its middle.
        for (const QString& title : {longTitle, shortTitle})
            QVERIFY2(lines.contains("✅ เสร็จสิ้นเรื่อง: " + title), qPrintable(log));
        // A batch may fail on one title and go on with the next, so the closing row alone does not
        // prove that each step worked.
        QVERIFY2(lines.filter(QStringLiteral("❌")).isEmpty(), qPrintable(log));
        QVERIFY2(lines.last() == QStringLiteral("🎉 ประมวลผล Auto Batch เสร็จสมบูรณ์ทุกเรื่องแล้ว!"),
                 qPrintable(log));
        // A finished batch clears the selection; the old paths would point to places the videos
        // have been moved away from.
        QVERIFY(state.selectedFilePaths().isEmpty());

        for (const QString& title : {longTitle, shortTitle}) {
            const QDir videoFolder(QDir(folder).filePath(title));
            // Each video is moved into a folder named after its title, so it has to be present
            // there and absent from where it was picked.
            QVERIFY2(QFile::exists(videoFolder.filePath(title + ".mp4")), qPrintable(title));
            QVERIFY(!QFile::exists(QDir(folder).filePath(title + ".mp4")));
            const QString sheet = videoFolder.filePath(title + "_thumb.jpg");
            QCOMPARE(imageFormat(sheet), QByteArray("jpeg"));
            const QString sheetProblem = sheetFault(QImage(sheet), 4, 4, 1024);
            QVERIFY2(sheetProblem.isEmpty(), qPrintable(title + ": " + sheetProblem));
            // The piece size was not set on this page, so 256 KiB is its default. The torrent is
            // checked against the video at its new place.
            const QString torrentProblem = torrentFault(videoFolder.filePath(title + ".torrent"),
                                                        videoFolder.filePath(title + ".mp4"), 256 * 1024);
            QVERIFY2(torrentProblem.isEmpty(), qPrintable(title + ": " + torrentProblem));
        }
        for (const QString& title : {longTitle, shortTitle}) {
            const QString poster = QDir(folder).filePath(title + "/" + title + "_poster.jpg");
            QCOMPARE(imageFormat(poster), QByteArray("jpeg"));
            const QImage still(poster);
            // The size of the source picture: the poster is a full frame and not a scaled one.
            QCOMPARE(still.size(), QSize(320, 180));
            // A frame taken past the end or before the first picture would come out missing or
            // nearly black; the test pattern is far brighter than 40.
            QVERIFY(meanBrightness(still) > 40);
        }
    }

    // The application ending mid-hash (the window closed, the user logged
    // out): the container goes at once and no torrent is left.
    void endingMidHashLeavesNoContainerAndNoTorrent() {
        const QString folder = m_dir.filePath(QStringLiteral("big: one"));
        QVERIFY(QDir().mkpath(folder));
        const QString big = QDir(folder).filePath(QStringLiteral("big.mkv"));
        {
            // The block closes the file before the container reads it.
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(3) << 30)); // sparse: every byte is still read and hashed
        }
        ContainerEngine& engine = *m_services->engine;
        // Lists running and ended containers that bear this engine session's label, so other
        // containers on the machine do not disturb the test.
        const QStringList ours{"ps", "--all", "--quiet", "--filter",
                               "label=app.ruvanta.session=" + engine.session()};
        // On the heap because the page has to be destroyed in the middle of the test, as it is
        // when the window closes.
        auto* state = new TorrentScreenState;
        state->announceUrlField()->setText(announceUrl);
        m_services->fileDialogs->answers = {{big}};
        awaitTask(state->_pickFile());
        auto run = state->_startHashing();
        // Hashing starts in the background, so the test polls until the engine lists a container.
        // Stopping any earlier would test nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            !awaitTask(engine.collectedRun(ours, PathMode::DockerSearchPath)).output.trimmed().isEmpty(),
            30000);
        QTest::qWait(500); // well into the hashing
        // Guards the premise: if the hash were already finished, the checks below would say
        // nothing about an interrupted one.
        QVERIFY(!state->log().lines().last().startsWith(QStringLiteral("🎉")));

        engine.stopAll(); // returns once the engine has removed them
        QVERIFY2(awaitTask(engine.collectedRun(ours, PathMode::DockerSearchPath)).output.trimmed().isEmpty(),
                 "a container of the application is left");
        // The hashing coroutine still uses the page after its container is gone, so the page may
        // be deleted only once it is no longer busy.
        QTRY_VERIFY(!state->isBusy());
        delete state;
        // Gives a late write the time to appear before the torrent is declared absent.
        QTest::qWait(3000);
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("big.torrent"))));
        QFile::remove(big);
    }

    // A stop mid-hash: the container goes, the half-written torrent with it,
    // the source stays as it was, and the log says who ended the job.
    void stoppingAHashEndsItsContainerAndLeavesNoTorrent() {
        const QString folder = m_dir.filePath(QStringLiteral("big: stopped"));
        QVERIFY(QDir().mkpath(folder));
        const QString big = QDir(folder).filePath(QStringLiteral("big.mkv"));
        const qint64 size = qint64(3) << 30;
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: every byte is still read and hashed
        }
        ContainerEngine& engine = *m_services->engine;
        TorrentScreenState state;
        state.announceUrlField()->setText(announceUrl);
        m_services->fileDialogs->answers = {{big}};
        awaitTask(state._pickFile());
        auto run = state._startHashing();
        // The job exists only after the page has started it, so it is waited for and not read at
        // once.
        QTRY_VERIFY(state.job());
        Job* job = state.job();
        // mktorrent has told how many pieces it hashed: the container is at work.
        QTRY_VERIFY_WITH_TIMEOUT(state.runProgress()->determinate(), 60000);
        QVERIFY(job->running());

        state.stop();
        awaitTask(std::move(run));
        // The page's task can end slightly before the job settles into its final state, so the
        // state is waited for and not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::State::Stopped, 30000);
        QVERIFY2(sessionContainers(engine, true).isEmpty(), "a container of the application is left");
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.last(), QStringLiteral("⏹ หยุดโดยผู้ใช้"));
        // A stop is the user's wish, so it must show neither as an error nor as a warning.
        QVERIFY2(lines.filter(QStringLiteral("❌")).isEmpty() &&
                     lines.filter(QStringLiteral("⚠️")).isEmpty(),
                 qPrintable(lines.join(u'\n')));
        // The whole folder is compared, so a partial torrent under some temporary name would be
        // found as well.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("big.mkv")});
        QCOMPARE(QFileInfo(big).size(), size);
        QVERIFY(!state.isBusy());
        QVERIFY(!state.runProgress()->active());
        QFile::remove(big);
    }

    // A stop pressed as the tool prints its last line, many times: the race
    // between the tool's end and the stop goes either way, but a job that
    // says done always has its whole output, and a stopped one has none.
    void aStopAtTheToolsLastLineNeverLosesAFinishedOutput_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("torrent") << QStringLiteral("torrent");
        QTest::newRow("thumbnail sheet") << QStringLiteral("thumbnail");
    }
    void aStopAtTheToolsLastLineNeverLosesAFinishedOutput() {
        QFETCH(QString, page);
        const bool torrent = page == u"torrent";
        const QString folder = m_dir.filePath(QStringLiteral("race ") + page);
        QVERIFY(QDir().mkpath(folder));
        ContainerEngine& engine = *m_services->engine;
        QString input;
        QString output;
        QString lastLine;
        if (torrent) {
            input = QDir(folder).filePath(QStringLiteral("race.mkv"));
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 24 MiB are 96 pieces of 256 KiB: enough for real work, short enough to repeat.
            QVERIFY(file.resize(qint64(24) << 20));
            output = QDir(folder).filePath(QStringLiteral("race.torrent"));
            lastLine = QStringLiteral("Writing metainfo");
        } else {
            const QString made =
                makeVideo(engine, folder, QStringLiteral("race.mp4"),
                          QStringLiteral("-f lavfi -i testsrc=duration=2:size=320x240:rate=10 "
                                         "-pix_fmt yuv420p"));
            QVERIFY2(made.isEmpty(), qPrintable(made));
            input = QDir(folder).filePath(QStringLiteral("race.mp4"));
            output = QDir(folder).filePath(QStringLiteral("race_thumb.jpg"));
            lastLine = QStringLiteral("vcsi: wrote");
        }
        // Which side wins differs from try to try, so a single attempt would usually show only one
        // of the two endings.
        constexpr int tries = 6; // each a few seconds: the function stays within the test watchdog
        int done = 0;
        int stopped = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            // A file left from the attempt before would make a stopped job look as if it had kept
            // its output.
            QFile::remove(output);
            // Declared before `run`, so the page outlives the coroutine that works on it when both
            // go at the end of the attempt.
            std::unique_ptr<ToolPageState> state;
            std::optional<QCoro::Task<>> run;
            m_services->fileDialogs->answers = {{input}};
            if (torrent) {
                // The raw pointer is only for the calls that the base class lacks; `state` owns
                // the page.
                auto* hashing = new TorrentScreenState;
                state.reset(hashing);
                hashing->announceUrlField()->setText(announceUrl);
                awaitTask(hashing->_pickFile());
                run.emplace(hashing->_startHashing());
            } else {
                auto* sheet = new ThumbnailScreenState;
                state.reset(sheet);
                awaitTask(sheet->_pickFile());
                run.emplace(sheet->_generateThumbnail());
            }
            QTRY_VERIFY(state->job());
            Job* job = state->job();
            // Stopped the moment the tool's last line shows.
            const auto watch = [job, lastLine](int first, int last) {
                for (int row = first; row <= last && row < job->log()->count(); ++row)
                    if (job->log()->lines().at(row).contains(lastLine))
                        job->stop();
            };
            connect(job->log(), &QAbstractItemModel::rowsInserted, job,
                    [watch](const QModelIndex&, int first, int last) { watch(first, last); });
            // A row that the tool redraws after a carriage return arrives as a change and not as a
            // new row, so both signals are needed to see the last line.
            connect(job->log(), &QAbstractItemModel::dataChanged, job,
                    [watch](const QModelIndex& from, const QModelIndex& to) { watch(from.row(), to.row()); });
            awaitTask(std::move(*run));
            QTRY_VERIFY_WITH_TIMEOUT(!job->running(), 30000);
            // Without a stop request the attempt would have tested no race, so this fails it
            // whatever the job's state is.
            QVERIFY2(job->stopRequested(), "the tool's last line never showed");
            const QString log = job->log()->lines().join(u'\n');
            if (job->state() == Job::State::Done) {
                ++done;
                // Done must mean a whole output: the torrent is checked down to its piece hashes,
                // and the sheet has to load as an image.
                QVERIFY2(QFile::exists(output), qPrintable(u"done without its output:\n"_s + log));
                if (torrent)
                    QVERIFY2(torrentFault(output, input, qint64(1) << 18).isEmpty(),
                             qPrintable(torrentFault(output, input, qint64(1) << 18)));
                else
                    QVERIFY(!QImage(output).isNull());
            } else {
                // The only other ending allowed is Stopped; a job that failed because its
                // container was taken away would show here.
                QCOMPARE(job->state(), Job::State::Stopped);
                ++stopped;
                QVERIFY2(!QFile::exists(output), qPrintable(u"stopped with an output left:\n"_s + log));
            }
            // Checked after each attempt and for ended containers too, so that a leftover is tied
            // to the attempt that caused it.
            QVERIFY(sessionContainers(engine, true).isEmpty());
        }
        // The split between the two endings is printed and not checked, since either one is right.
        qInfo("%s: %d done, %d stopped", qPrintable(page), done, stopped);
    }

    // A stop while the second video's thumbnail is made: the first video's
    // files are all there, the second stays in its folder without the sheet
    // half made, and nothing of the batch runs on.
    void stoppingABatchDuringItsSecondVideo() {
        const QString folder = m_dir.filePath(QStringLiteral("batch stopped"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList titles{QStringLiteral("First Clip"), QStringLiteral("Second Clip")};
        for (const QString& title : titles) {
            const QString failure = makeVideo(
                *m_services->engine, folder, title + ".mp4",
                QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=20 -vf hue=H=2*PI*t/20 "
                               "-c:v libx264 -preset ultrafast"));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        // Taken before the batch moves the file, to be compared with the size it has after the
        // stop.
        const qint64 secondSize = QFileInfo(QDir(folder).filePath(titles[1] + ".mp4")).size();
        ContainerEngine& engine = *m_services->engine;

        BatchScreenState state;
        state.announceUrlField()->setText(announceUrl);
        m_services->fileDialogs->answers = {
            {QDir(folder).filePath(titles[0] + ".mp4"), QDir(folder).filePath(titles[1] + ".mp4")}};
        awaitTask(state._pickFiles());
        auto run = state._startBatchProcess();
        QTRY_VERIFY(state.job());
        Job* job = state.job();
        // True while the second video's sheet is the step under way: its [2/2] row has been
        // logged, and the newest row is the one that announces the sheet. As soon as the next step
        // logs a row this turns false.
        const auto makingSecondSheet = [&state] {
            const QStringList lines = state.log().lines();
            return !lines.filter(QStringLiteral("⏳ [2/2]")).isEmpty() &&
                   lines.last().startsWith(QStringLiteral("🖼️"));
        };
        // The long limit covers all of the first video's steps: sheet, torrent and poster.
        QTRY_VERIFY_WITH_TIMEOUT(makingSecondSheet(), 180000);
        // The row is logged before the tool runs, so the test also waits for a running container;
        // the stop then hits the tool at work and not the gap before it.
        QTRY_VERIFY_WITH_TIMEOUT(!sessionContainers(engine, false).isEmpty(), 30000);
        // Still the sheet: what follows holds for the step under way.
        QVERIFY2(makingSecondSheet(), qPrintable(state.log().lines().join(u'\n')));

        state.stop();
        awaitTask(std::move(run));
        QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::State::Stopped, 30000);
        QVERIFY2(sessionContainers(engine, true).isEmpty(), "a container of the application is left");
        const QStringList lines = state.log().lines();
        const QString log = lines.join(u'\n');
        const QDir first(QDir(folder).filePath(titles[0]));
        const QDir second(QDir(folder).filePath(titles[1]));
        QCOMPARE(lines.last(), QStringLiteral("⏹ หยุดโดยผู้ใช้"));
        // The row before the closing one tells the user where the second video now lies, as it has
        // been moved away from where it was picked.
        QCOMPARE(lines.at(lines.size() - 2), "📁 วิดีโอของเรื่องนี้อยู่ที่: " + second.filePath(titles[1] + ".mp4"));
        QVERIFY2(lines.contains("✅ เสร็จสิ้นเรื่อง: " + titles[0]), qPrintable(log));
        QVERIFY2(lines.filter(QStringLiteral("❌")).isEmpty(), qPrintable(log));
        // No 🎉 row either: a stopped batch must not announce that all titles are finished.
        QVERIFY2(lines.filter(QStringLiteral("🎉")).isEmpty(), qPrintable(log));

        QCOMPARE(imageFormat(first.filePath(titles[0] + "_thumb.jpg")), QByteArray("jpeg"));
        const QString sheetProblem = sheetFault(QImage(first.filePath(titles[0] + "_thumb.jpg")), 4, 4, 1024);
        QVERIFY2(sheetProblem.isEmpty(), qPrintable(sheetProblem));
        const QString torrentProblem = torrentFault(first.filePath(titles[0] + ".torrent"),
                                                    first.filePath(titles[0] + ".mp4"), 256 * 1024);
        QVERIFY2(torrentProblem.isEmpty(), qPrintable(torrentProblem));
        const QImage poster(first.filePath(titles[0] + "_poster.jpg"));
        QCOMPARE(poster.size(), QSize(320, 180));
        QVERIFY(meanBrightness(poster) > 40);

        // Moved and left there; no sheet, torrent or poster begun.
        QCOMPARE(second.entryList(QDir::Files), QStringList{titles[1] + ".mp4"});
        QCOMPARE(QFileInfo(second.filePath(titles[1] + ".mp4")).size(), secondSize);
        QVERIFY(!QFile::exists(QDir(folder).filePath(titles[1] + ".mp4")));
        QVERIFY(!state.isBusy());
    }

private:
    // The application's containers of this session; with `all`, the ended ones too.
    static QStringList sessionContainers(ContainerEngine& engine, bool all) {
        QStringList ps{QStringLiteral("ps"), QStringLiteral("--quiet"), QStringLiteral("--filter"),
                       "label=app.ruvanta.session=" + engine.session()};
        // Inserted right after "ps", which gives: ps --all --quiet --filter label=... Without it
        // `docker ps` lists running containers alone.
        if (all)
            ps.insert(1, QStringLiteral("--all"));
        // With --quiet the output is one id per line. Skipping empty parts drops the piece after
        // the last line break, so an empty list really means no container.
        return awaitTask(engine.collectedRun(ps, PathMode::DockerSearchPath))
            .output.split(u'\n', Qt::SkipEmptyParts);
    }
};

QTEST_GUILESS_MAIN(TorrentPagesRealEngineTest)
#include "tst_torrent_pages_real_engine.moc"
