// The downloader and converter pages on the real engine and images.

#include "media_checks.h"
#include "screens/converter_screen_state.h"
#include "screens/ytd_screen_state.h"
#include "test_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Small and slow-moving, so that two cores make it in seconds.
const QString longVideoOptions = QStringLiteral(
    "-f lavfi -i testsrc=size=320x180:rate=5:duration=130 -f lavfi -i sine=frequency=440:duration=130 "
    "-vf hue=H=2*PI*t/130 -c:v libx264 -preset ultrafast -c:a aac -shortest");
const QString sourceName = QStringLiteral("ตัวอย่าง คลิป 1.mp4");

} // namespace

class PagesRealEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The streams of a file: "codec_type/codec_name" each, and the container's format names.
    std::pair<QStringList, QString> probe(const QString& name) {
        const ToolRun args{"zandrivo/my-ffmpeg", m_dir.path(), "/data",
                           {"ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_type,codec_name:format=format_name", "-of", "json", name}, {}, {}};
        const auto result = awaitTask(services().engine.get().collectedRun(args));
        const QJsonObject json = QJsonDocument::fromJson(result.output.toUtf8()).object();
        QStringList streams;
        for (const auto& stream : json.value(QStringLiteral("streams")).toArray())
            streams.append(stream[QStringLiteral("codec_type")].toString() + u'/' +
                           stream[QStringLiteral("codec_name")].toString());
        return {streams, json[QStringLiteral("format")][QStringLiteral("format_name")].toString()};
    }

private slots:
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
        QCOMPARE(streams, (QStringList{"video/h264", "audio/aac"}));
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

        // H.264 and AAC are not allowed in WEBM.
        state.setTargetFormat(QStringLiteral("WEBM"));
        awaitTask(state._startConversion());
        const QStringList lines = state.log().lines();
        QVERIFY2(lines.last().startsWith(
                     QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: ")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(!lines.last().endsWith(QStringLiteral("(Exit Code: 0)")));
        QVERIFY(!state.isBusy());
    }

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
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^❌ Error: .*ERROR"))).size() >= 2,
                 qPrintable(all));
        QCOMPARE(lines
                     .filter(QRegularExpression(QStringLiteral("^⚠️ คิวที่ [12] สิ้นสุดด้วยข้อผิดพลาด "
                                                               "\\(Exit "
                                                               "Code: "
                                                               "[1-9]")))
                     .size(),
                 2);
        QCOMPARE(lines.last(), QStringLiteral("🎉 ดาวน์โหลดครบทั้ง 2 รายการเรียบร้อยแล้ว!"));
        QCOMPARE(state.urlInput(), QString());
    }
};

QTEST_GUILESS_MAIN(PagesRealEngineTest)
#include "tst_pages_real_engine.moc"
