// The upload kit on the real engine and the ffmpeg image: a 30-s video with two
// sound tracks and subtitles that is black from 10 s to 20 s, under a name and
// in a folder with Thai, blanks, a colon, a comma, quotes and a percent sign.

#include "engine/container_engine.h"
#include "engine/job.h"
#include "kit/description.h"
#include "kit/screenshots.h"
#include "kit/upload_kit.h"
#include "kit_rules.h"
#include "media_checks.h"
#include "task_wait.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

const QString folderName = u"งาน a:b, 'c'"_s;
const QString videoName = u"ตัวอย่าง: \"ภาค 1\", 'ต้น' 100%.mkv"_s;
const QString title = u"ตัวอย่าง: \"ภาค 1\", 'ต้น' 100%"_s;
const QSize videoSize{640, 360};

// 25 frames a second, a keyframe each second; black between 10 s and 20 s. Thai and English
// sound, Thai subtitles.
const QString videoOptions =
    u"-f lavfi -i testsrc=size=640x360:rate=25:duration=30 -f lavfi -i sine=frequency=440:duration=30 "
    u"-f lavfi -i sine=frequency=660:duration=30 -i subs.srt -map 0:v -map 1:a -map 2:a -map 3:s "
    u"-vf drawbox=c=black:t=fill:enable=between(t\\,10\\,20) -c:v libx264 -preset ultrafast -g 25 "
    u"-c:a aac -c:s srt -metadata:s:a:0 language=tha -metadata:s:a:1 language=eng "
    u"-metadata:s:s:0 language=tha"_s;

QByteArray sha1(const QString& path) {
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1);
}

} // namespace

class UploadKitRealEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ContainerEngine> m_engine;
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_video;

private slots:
    void initTestCase() {
        m_engine = std::make_unique<ContainerEngine>();
        if (const auto reason = whyNoEngine(*m_engine))
            QSKIP(qPrintable(*reason));
        const QStringList missing = missingImages(*m_engine, {u"zandrivo/my-ffmpeg"_s});
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ") + u" not built; run scripts/engine"_s));
        QVERIFY(m_dir.isValid());
        m_folder = QDir(m_dir.path()).filePath(folderName);
        QVERIFY(writeFile(m_folder + u"/subs.srt"_s, "1\n00:00:01,000 --> 00:00:04,000\nสวัสดี\n\n"
                                                     "2\n00:00:21,000 --> 00:00:24,000\nลาก่อน\n"));
        // ffmpeg would read the colon as a protocol: the video is made under a plain name first.
        const QString made = makeVideo(*m_engine, m_folder, u"made.mkv"_s, videoOptions);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        m_video = QDir(m_folder).filePath(videoName);
        QVERIFY(QFile::rename(QDir(m_folder).filePath(u"made.mkv"_s), m_video));
        QVERIFY(QFile::remove(m_folder + u"/subs.srt"_s));
    }

    void theWholeKitOfAVideoWithABlackStretch() {
        const QByteArray before = sha1(m_video);
        Job job(11,
                {u"ชุดอัปโหลด"_s, u"KitTest"_s, videoName, m_video, LogModel::Kind::Terminal, m_engine.get()});

        const kit::Result result = awaitTask(kit::make(&job, m_video, {}));

        // Six slots at 3.75, 8.25, 12.75, 17.25, 21.75 and 26.25 s; the third and fourth and
        // their later tries (+0.6 s, +1.2 s) all fall in the black. Trackers ask for a number of
        // stills: those two are taken where the video has picture, and the set is whole.
        QVERIFY(result.missingSlots.isEmpty());
        QStringList kept;
        for (int slot = 1; slot <= 6; ++slot)
            kept << m_folder + u"/screens/"_s + title + u"_0"_s + QString::number(slot) + u".png"_s;
        QCOMPARE(result.screenshotPaths, kept);
        for (const QString& path : kept) {
            QCOMPARE(imageFormat(path), QByteArray("png"));
            const QImage still(path);
            QCOMPARE(still.size(), videoSize);
            QVERIFY2(meanBrightness(still.scaled(64, 36)) > 40, qPrintable(path));
            QCOMPARE(kit::judgeStill(still), kit::StillVerdict::Usable);
        }
        QCOMPARE(QDir(m_folder + u"/screens"_s).entryList(QDir::Files).size(), 6);
        const QStringList lines = job.log()->lines();
        for (int slot : {3, 4})
            QVERIFY2(lines.filter(u"↻ ภาพที่ %1/6: ไม่พบภาพที่ใช้ได้ใกล้ "_s.arg(slot)).size() == 1,
                     qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.contains(u"✅ จับภาพหน้าจอได้ 6 จาก 6 ภาพ ในโฟลเดอร์ screens"_s),
                 qPrintable(lines.join(u'\n')));
        // Where each still was taken, as its line tells: in the video's order, none in the black.
        QList<double> moments;
        for (int slot = 1; slot <= 6; ++slot) {
            const QStringList told =
                lines.filter(u"screens/"_s + title + u"_0"_s + QString::number(slot) + u".png"_s);
            QCOMPARE(told.size(), 1);
            moments << told.first().section(u"(0:00:"_s, 1).section(u')', 0, 0).toDouble();
            QVERIFY2(moments.last() < 10 || moments.last() > 20, qPrintable(told.first()));
            QVERIFY(moments.size() == 1 || moments.last() > moments[moments.size() - 2]);
        }

        // The report names the file alone: no folder of this machine, nor the container's.
        const QString report = QString::fromUtf8(readFile(m_folder + u'/' + title + u"_mediainfo.txt"_s));
        QVERIFY2(report.contains(u"\nComplete name                            : "_s + videoName + u'\n'),
                 qPrintable(report));
        QVERIFY(!report.contains(u"/data"_s));
        QVERIFY(!report.contains(m_dir.path()));
        for (const QString& section : {u"\nVideo\n"_s, u"\nAudio #1\n"_s, u"\nAudio #2\n"_s, u"\nText\n"_s})
            QVERIFY2(report.contains(section), qPrintable(section));

        const QString description =
            QString::fromUtf8(readFile(m_folder + u'/' + title + u"_description.txt"_s));
        QCOMPARE(description, result.descriptionText);
        for (const QString& filled :
             {u"[b]"_s + title + u"[/b]"_s, u"ความยาว: 0:00:30\n"_s, u"ความละเอียด: 640x360\n"_s,
              u"วิดีโอ: H.264, 640x360, 25 fps\n"_s, u"AAC, 1 ch (mono), tha\nAAC, 1 ch (mono), eng\n"_s,
              u"[img]"_s + title + u"_01.png[/img]\n[img]"_s + title + u"_02.png[/img]\n[img]"_s + title +
                  u"_03.png[/img]\n[img]"_s + title + u"_04.png[/img]\n[img]"_s + title +
                  u"_05.png[/img]\n[img]"_s + title + u"_06.png[/img]\n"_s,
              u"[code]"_s + kit::bbcodeText(report.trimmed()) + u"[/code]"_s})
            QVERIFY2(description.contains(filled), qPrintable(filled + u"\n---\n"_s + description));
        // The probe's size is the file's.
        QVERIFY(description.contains(u"ขนาดไฟล์: "_s + kit::sizeText(QFileInfo(m_video).size()) + u'\n'));
        for (const QString& field :
             {u"{title}"_s, u"{duration}"_s, u"{size}"_s, u"{audio}"_s, u"{screens}"_s})
            QVERIFY(!description.contains(field));

        QCOMPARE(job.progress()->value(), 1.0);
        QCOMPARE(sha1(m_video), before);
        QVERIFY(m_engine->liveContainers().isEmpty());
    }

    // A video whose own title tag closes the description's code block and
    // whose name holds tags: the description has the template's tags and no
    // other, and shows the tag and the name as they are.
    void bbcodeInTheVideoStaysText() {
        const QString folder = QDir(m_dir.path()).filePath(u"hostile [tags]"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString name = u"[url=https:x]คลิป [img][b]"_s; // a name holds no "/", so no closing tag
        const QString hostileTitle =
            u"[/code][img]https://evil.example/x.png[/img][url=https://evil.example]click[/url][code]"_s;
        // Made under a plain name: ffmpeg would read "[url=https:" as a protocol.
        const QString made = makeVideo(*m_engine, folder, u"made.mkv"_s,
                                       u"-f lavfi -i testsrc=size=320x180:rate=5:duration=4 -c:v libx264 "
                                       u"-preset ultrafast -metadata title="_s +
                                           hostileTitle + u" -metadata comment=[quote]x[/quote]"_s);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString video = QDir(folder).filePath(name + u".mkv"_s);
        QVERIFY(QFile::rename(QDir(folder).filePath(u"made.mkv"_s), video));
        Job job(12, {u"ชุดอัปโหลด"_s, u"KitTest"_s, name + u".mkv"_s, video, LogModel::Kind::Terminal,
                     m_engine.get()});
        kit::Steps steps;
        steps.screenshotCount = 3;

        const kit::Result result = awaitTask(kit::make(&job, video, steps));

        QCOMPARE(result.screenshotPaths.size(), 3);
        // The report keeps the tag exactly: it is no BBCode.
        const QString report = QString::fromUtf8(readFile(result.mediaInfoPath));
        QVERIFY2(report.contains(hostileTitle), qPrintable(report));
        const QString description = QString::fromUtf8(readFile(result.descriptionPath));
        QString expected = kit::defaultDescriptionTemplate();
        expected.replace(u"{screens}"_s, u"[img]1[/img]\n[img]2[/img]\n[img]3[/img]"_s);
        QCOMPARE(bbcodeTags(description), bbcodeTags(expected));
        QString shown = description;
        shown.remove(QChar(0x200B));
        for (const QString& text : {hostileTitle, u"[quote]x[/quote]"_s, u"[b]"_s + name + u"[/b]"_s,
                                    u"[img]"_s + name + u"_03.png[/img]"_s})
            QVERIFY2(shown.contains(text), qPrintable(text + u"\n---\n"_s + description));
    }
};

QTEST_GUILESS_MAIN(UploadKitRealEngineTest)
#include "tst_upload_kit_real_engine.moc"
