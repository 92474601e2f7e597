// The downloader and converter pages on the real engine and images.

#include "media_checks.h"
#include "screens/converter_screen_state.h"
#include "screens/ytd_screen_state.h"
#include "test_files.h"
#include "test_services.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Small and slow-moving, so that two cores make it in seconds.
const QString longVideoOptions = QStringLiteral(
    "-f lavfi -i testsrc=size=320x180:rate=5:duration=130 -f lavfi -i sine=frequency=440:duration=130 "
    "-vf hue=H=2*PI*t/130 -c:v libx264 -preset ultrafast -c:a aac -shortest");
// The blanks and Thai letters go through the whole path: dialog answer, tool arguments and the
// names derived for the outputs.
const QString sourceName = QStringLiteral("ตัวอย่าง คลิป 1.mp4");

} // namespace

// Runs the converter and downloader screen states without their views, awaiting each step, and
// judges them by their logs and by the files they leave. One source video is made in m_dir for the
// whole class; the tests that need other contents or ownership work in subfolders.
class PagesRealEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The streams of a file: "codec_type/codec_name" each (and "/language" when
    // it has one), and the container's format names.
    std::pair<QStringList, QString> probe(const QString& name, const QString& folder = {}) {
        // Runs ffprobe in the tool image on one folder, m_dir unless another is given, through the
        // engine currently set in the services, so a test must have its TestServices alive. The
        // exit code is not looked at: without usable JSON the result is an empty list, which does
        // not match the streams the tests expect.
        const ToolRun args{"zandrivo/my-ffmpeg", folder.isEmpty() ? m_dir.path() : folder, "/data",
                           {"ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_type,codec_name:stream_tags=language:format=format_name", "-of", "json",
                            name}, {}, {}};
        const auto result = awaitTask(services().engine.get().collectedRun(args));
        const QJsonObject json = QJsonDocument::fromJson(result.output.toUtf8()).object();
        QStringList streams;
        for (const auto& stream : json.value(QStringLiteral("streams")).toArray())
        {
            QString shown = stream[QStringLiteral("codec_type")].toString() + u'/' +
                            stream[QStringLiteral("codec_name")].toString();
            // A missing tag reads as an empty string, and "und" means undetermined; both leave the
            // language off. A Thai AAC track becomes "audio/aac/tha", an untagged one "audio/aac"
            // in any container.
            if (const QString language = stream[QStringLiteral("tags")][QStringLiteral("language")].toString();
                !language.isEmpty() && language != u"und")
                shown += u'/' + language;
            streams.append(shown);
        }
        // ffprobe may give several names in one text, such as "matroska,webm", so callers search
        // in it.
        return {streams, json[QStringLiteral("format")][QStringLiteral("format_name")].toString()};
    }

private slots:
    // No engine skips the whole class, but missing images fail it, with all of them named at once.
    // The services made here end with this function; each test makes its own.
    void initTestCase() {
        TestServices services;
        if (const auto reason = whyNoEngine(*services.engine))
            QSKIP(qPrintable(*reason));
        const QStringList missing =
            missingImages(*services.engine, {"zandrivo/my-ffmpeg", "zandrivo/my-ytdlp"});
        QVERIFY2(missing.isEmpty(),
                 qPrintable(missing.join(u", ") + QStringLiteral(" not built; run scripts/engine")));
        QVERIFY(m_dir.isValid());
        const QString made = makeVideo(*services.engine, m_dir.path(), sourceName, longVideoOptions);
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    // Converts the same picked file twice with one state, first to a format that takes its streams
    // as they are, then to one that refuses them.
    void theConverterRemuxesIntoMkvAndReportsAFailedWebm() {
        TestServices services;
        ConverterScreenState state;
        services.fileDialogs->answers = {{path(sourceName)}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        const QString outputName = QStringLiteral("ตัวอย่าง คลิป 1_converted.mkv");
        QVERIFY2(
            state.log().lines().contains(QStringLiteral("🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ")),
            qPrintable(state.log().lines().join(u'\n')));
        const auto [sourceStreams, sourceFormat] = probe(sourceName);
        const auto [streams, format] = probe(outputName);
        // Naming the two streams first keeps the next comparison meaningful, as two failed probes
        // would also be equal. That one then shows that no stream was added, lost or re-encoded to
        // another codec.
        QCOMPARE(streams.mid(0, 2), (QStringList{"video/h264", "audio/aac"}));
        QCOMPARE(streams, sourceStreams);
        QVERIFY2(format.contains(QStringLiteral("matroska")), qPrintable(format));
        // ffmpeg's progress rows folded into at most one row per stretch.
        QVERIFY(state.log().lines().filter(QStringLiteral("frame=")).size() <= 2);
        // Its summary line, written in pieces, is one row; redraws leave no carriage return behind.
        QVERIFY2(state.log()
                         .lines()
                         .filter(QRegularExpression(QStringLiteral("muxing overhead: \\S+%$")))
                         .size() == 1,
                 qPrintable(state.log().lines().join(u'\n')));
        QVERIFY(state.log().lines().filter(QStringLiteral("\r")).isEmpty());

        // H.264 and AAC are not allowed in WEBM: the failure leaves an earlier
        // output of that name as it was, and nothing half written beside it.
        const QString earlier = QStringLiteral("ตัวอย่าง คลิป 1_converted.webm");
        QVERIFY(writeFile(path(earlier), "an earlier conversion"));
        // Taken after the earlier output is planted and with hidden files included, so a leftover
        // under a hidden name would show. Sorting by name makes the two listings comparable.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        state.setTargetFormat(QStringLiteral("WEBM"));
        awaitTask(state._startConversion());
        const QStringList lines = state.log().lines();
        QVERIFY2(lines.last().startsWith(
                     QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: ")),
                 qPrintable(lines.join(u'\n')));
        // The prefix checked above would also fit an exit code of 0, which is no failure.
        QVERIFY(!lines.last().endsWith(QStringLiteral("(Exit Code: 0)")));
        QVERIFY(!state.isBusy());
        QCOMPARE(readFile(path(earlier)), QByteArray("an earlier conversion"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    }

    // A Thai dub beside the English track, and SubRip subtitles: every track
    // reaches MKV and MP4, in a folder whose name the -v form could not mount.
    void theConverterKeepsEveryTrackInAnyFolder() {
        TestServices services;
        // The colon separates the parts of -v; the comma, equals sign and double quotes have a
        // meaning in the field list of --mount.
        const QString folder = path(QStringLiteral("Movie: Part 1, \"A\"=B 'x' ไทย"));
        QVERIFY(QDir().mkpath(folder));
        // Has to exist before the video is made, because ffmpeg reads it from the same folder as
        // its fourth input.
        QVERIFY(writeFile(QDir(folder).filePath("subs.srt"),
                          "1\n00:00:00,500 --> 00:00:02,000\nสวัสดี\n\n2\n00:00:02,500 --> 00:00:04,000\nHello\n"));
        // Left to itself ffmpeg takes one stream of each kind, so each of the four inputs is
        // mapped by hand to keep both sound tracks. The language tags are what tells those two
        // apart later.
        const QString made = makeVideo(
            *services.engine, folder, QStringLiteral("dub.mkv"),
            QStringLiteral("-f lavfi -i testsrc=size=160x90:rate=5:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
                           "-f lavfi -i sine=frequency=880:duration=4 -i subs.srt -map 0 -map 1 -map 2 -map 3 "
                           "-c:v libx264 -preset ultrafast -c:a aac -c:s srt -metadata:s:a:0 language=tha "
                           "-metadata:s:a:1 language=eng -metadata:s:s:0 language=tha"));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        // Checks the source first, so that a track missing further down was lost by the converter
        // and not by the making of the video.
        QCOMPARE(probe(QStringLiteral("dub.mkv"), folder).first,
                 (QStringList{"video/h264", "audio/aac/tha", "audio/aac/eng", "subtitle/subrip/tha"}));

        ConverterScreenState state;
        services.fileDialogs->answers = {{QDir(folder).filePath("dub.mkv")}, {QDir(folder).filePath("dub.mkv")}};
        awaitTask(state._pickFile());
        // Probed as it is picked.
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 2 · ซับไตเติล 1"));
        // Matroska holds SubRip as it is, while in MP4 the text has to become mov_text. The
        // language must survive both.
        const QMap<QString, QString> expected{{"MKV", "subtitle/subrip/tha"}, {"MP4", "subtitle/mov_text/tha"}};
        for (auto target = expected.begin(); target != expected.end(); ++target) {
            state.setTargetFormat(target.key());
            awaitTask(state._startConversion());
            QVERIFY2(state.log().lines().last().startsWith(QStringLiteral("🎉")),
                     qPrintable(state.log().lines().join(u'\n')));
            const QString output = "dub_converted." + target.key().toLower();
            // Compares the whole list, so the order of the tracks counts as well: the Thai sound
            // has to stay before the English one.
            QCOMPARE(probe(output, folder).first,
                     (QStringList{"video/h264", "audio/aac/tha", "audio/aac/eng", target.value()}));
        }
    }

    // On Linux a container runs as the application's user: what it writes
    // belongs to that user, and a tool that wants a home has one.
    void outputsBelongToTheUser() {
        TestServices services;
        const QString folder = path(QStringLiteral("owned"));
        QVERIFY(QDir().mkpath(folder));
        // Everything for the owner and for others, nothing for the group (0707). The made-up user
        // below is neither the owner nor in the group, and writes through the rights of others.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther));
        QVERIFY(QFile::copy(path(sourceName), QDir(folder).filePath("clip.mp4")));
        // User and group ids with no further groups. Set before the pick, which already runs a
        // tool on the file.
        services.engine->setContainerUser(ContainerUser{QStringLiteral("4321:4321"), {}});
        ConverterScreenState state;
        services.fileDialogs->answers = {{QDir(folder).filePath("clip.mp4")}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        QVERIFY2(state.log().lines().last().startsWith(QStringLiteral("🎉")),
                 qPrintable(state.log().lines().join(u'\n')));
        const QFileInfo output(QDir(folder).filePath("clip_converted.mkv"));
        QVERIFY(output.isFile());
        // Both ids must be those given to the container, and not root's.
        QCOMPARE(output.ownerId(), 4321u);
        QCOMPARE(output.groupId(), 4321u);

        // yt-dlp keeps a cache in its home.
        YtdScreenState downloader;
        services.fileDialogs->answers = {{folder}};
        awaitTask(downloader._pickDirectory());
        // The address refuses the connection at once, so the run needs no network and still gets
        // as far as starting yt-dlp.
        downloader.setUrlInput(QStringLiteral("http://127.0.0.1:9/one"));
        awaitTask(downloader._startDownload());
        const QString all = downloader.log().lines().join(u'\n');
        QVERIFY2(!all.contains(QStringLiteral("Permission denied")), qPrintable(all));
        // Shows that yt-dlp really ran and failed at the address; with an empty log the check
        // before this one would pass too.
        QVERIFY2(all.contains(QStringLiteral("ERROR")), qPrintable(all));
    }

    // A folder the user writes through a group (root:media 2775, as on a
    // shared media disk): the tools run with the user's supplementary groups
    // and write there too; without them the engine refuses, as it did.
    void aFolderSharedThroughAGroupIsWritten() {
#ifndef Q_OS_LINUX
        QSKIP("Docker Desktop maps ownership itself");
#else
        // Only root may give a folder away to another owner and to a group it is not in.
        if (geteuid() != 0)
            QSKIP("giving a folder to root and a group of its own needs root");
        TestServices services;
        const QString folder = path(QStringLiteral("media: shared, 'group'"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(path(sourceName), QDir(folder).filePath("clip.mp4")));
        const gid_t media = 4455;
        QCOMPARE(chown(QFile::encodeName(folder).constData(), 0, media), 0);
        // The leading 2 is the set-group-ID bit: files created inside take the folder's group,
        // 4455, instead of the group of the process that writes them.
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), 02775), 0);
        ConverterScreenState state;
        services.fileDialogs->answers = {{QDir(folder).filePath("clip.mp4")}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        // Serves only for its path. QFileInfo may keep what it once read about a file, so the
        // checks below ask the file system anew.
        const QFileInfo output(QDir(folder).filePath("clip_converted.mkv"));

        // First without the extra group: user 4321 then has only the rights of others, r-x, so the
        // clip's folder can be entered but not written.
        services.engine->setContainerUser(ContainerUser{QStringLiteral("4321:4321"), {}});
        awaitTask(state._startConversion());
        QString all = state.log().lines().join(u'\n');
        QVERIFY2(state.log().lines().last().startsWith(
                     QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: ")),
                 qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Permission denied")), qPrintable(all));
        // The refused run must not leave even an empty output behind.
        QVERIFY(!QFileInfo::exists(output.filePath()));

        // The same user again, now with the folder's group among two supplementary ones, which is
        // the only change from the failed run. The picked file and the format still stand, so
        // starting again is enough.
        services.engine->setContainerUser(
            ContainerUser{QStringLiteral("4321:4321"), {QStringLiteral("1234"), QString::number(media)}});
        awaitTask(state._startConversion());
        all = state.log().lines().join(u'\n');
        QVERIFY2(state.log().lines().last().startsWith(QStringLiteral("🎉")), qPrintable(all));
        QVERIFY(QFileInfo(output.filePath()).isFile());
        QCOMPARE(QFileInfo(output.filePath()).ownerId(), 4321u);
        QCOMPARE(QFileInfo(output.filePath()).groupId(), uint(media)); // the folder's, as 2775 wants
#endif
    }

    // Two addresses, one on each line, both fail; the first failure must not keep the second from
    // being tried.
    void theDownloaderReportsEachUnreachableAddress() {
        TestServices services;
        YtdScreenState state;
        services.fileDialogs->answers = {{m_dir.path()}};
        awaitTask(state._pickDirectory());
        // Nothing listens on port 9 inside the container.
        state.setUrlInput(QStringLiteral("http://127.0.0.1:9/one\nhttp://127.0.0.1:9/two"));
        awaitTask(state._startDownload());
        const QStringList lines = state.log().lines();
        const QString all = lines.join(u'\n');
        // At least two, since yt-dlp may print more than one error line for an address.
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^❌ Error: .*ERROR"))).size() >= 2,
                 qPrintable(all));
        // Exactly one closing line for each queue number, and the [1-9] after the code demands a
        // non-zero exit.
        QCOMPARE(lines
                     .filter(QRegularExpression(QStringLiteral("^⚠️ คิวที่ [12] สิ้นสุดด้วยข้อผิดพลาด "
                                                               "\\(Exit "
                                                               "Code: "
                                                               "[1-9]")))
                     .size(),
                 2);
        // The last line comes even after failures, with the number of addresses gone through, and
        // the input is emptied.
        QCOMPARE(lines.last(), QStringLiteral("🎉 ดาวน์โหลดครบทั้ง 2 รายการเรียบร้อยแล้ว!"));
        QCOMPARE(state.urlInput(), QString());
    }
};

// Only screen states are used and no window is opened, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(PagesRealEngineTest)
#include "tst_pages_real_engine.moc"
