// The upload kit page on the fake engine: what it asks before a run, what it
// shows and keeps after one, and the description on the clipboard.

#include "fake_engine.h"
#include "kit/description.h"
#include "kit_rules.h"
#include "screens/batch_screen_state.h"
#include "screens/upload_kit_screen_state.h"
#include "task_wait.h"
#include "test_files.h"
#include "test_services.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

class UploadKitScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithEveryStepAndTheShippedTemplate() {
        TestServices services;
        UploadKitScreenState state;
        QVERIFY(state.kitSteps()->mediaInfo() && state.kitSteps()->screenshots() &&
                state.kitSteps()->description());
        QCOMPARE(state.kitSteps()->screenshotCount(), 6);
        QCOMPARE(state.kitSteps()->descriptionTemplate(), kit::defaultDescriptionTemplate());
        state.kitSteps()->setScreenshotCount(40);
        QCOMPARE(state.kitSteps()->screenshotCount(), 12);
        state.kitSteps()->setScreenshotCount(1);
        QCOMPARE(state.kitSteps()->screenshotCount(), 3);
    }

    void asksForAVideoAndAStepBeforeAnything() {
        TestServices services;
        FakeEngine fake;
        UploadKitScreenState state;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startKit());
        QCOMPARE(shown.takeFirst().first().toString(), u"กรุณาเลือกไฟล์วิดีโอก่อน"_s);
        const QString video = fake.workFolder() + u"/clip.mkv"_s;
        QVERIFY(writeFile(video));
        services.fileDialogs->answers = {{video}};
        awaitTask(state._pickFile());
        state.kitSteps()->setMediaInfo(false);
        state.kitSteps()->setScreenshots(false);
        state.kitSteps()->setDescription(false);
        awaitTask(state._startKit());
        QCOMPARE(shown.takeFirst().first().toString(), u"กรุณาเลือกอย่างน้อย 1 ขั้นตอน"_s);
        QVERIFY(fake.invocations().isEmpty());
        QCOMPARE(services.jobs->count(), 0);
    }

    // A name with Thai, a colon, a comma and quotes: the report and the
    // description are written beside the video, shown on the page, and the
    // report names the file alone.
    void makesTheKitShowsItAndCopiesTheDescription() {
        TestServices services;
        FakeEngine fake;
        const QString name = u"หนัง: \"ภาค 1\", ตอนจบ.mkv"_s;
        fake.setRules(kitMediaRules(name));
        const QString video = fake.workFolder() + u'/' + name;
        QVERIFY(writeFile(video, "the video"));
        UploadKitScreenState state;
        services.fileDialogs->answers = {{video}};
        awaitTask(state._pickFile());
        state.kitSteps()->setScreenshots(false);
        state.kitSteps()->setDescriptionTemplate(
            u"[b]{title}[/b] {duration} {resolution}\n{audio}\n[code]{mediainfo}[/code]"_s);
        awaitTask(state._startKit());

        QVERIFY2(state.log().lines().contains(u"🎉 สร้างชุดอัปโหลดเสร็จสมบูรณ์!"_s),
                 qPrintable(state.log().lines().join(u'\n')));
        QCOMPARE(state.job()->state(), Job::State::Done);
        QVERIFY(!state.isBusy());
        QVERIFY(state.mediaInfoText().contains(u"Complete name                            : "_s + name));
        QVERIFY(!state.mediaInfoText().contains(u"/data"_s));
        QVERIFY2(state.descriptionText().startsWith(u"[b]หนัง: \"ภาค 1\", ตอนจบ[/b] 0:01:05 1280x720\n"_s),
                 qPrintable(state.descriptionText()));
        QCOMPARE(readFile(fake.workFolder() + u"/หนัง: \"ภาค 1\", ตอนจบ_description.txt"_s),
                 state.descriptionText().toUtf8());
        QVERIFY(QFile::exists(fake.workFolder() + u"/หนัง: \"ภาค 1\", ตอนจบ_mediainfo.txt"_s));
        QCOMPARE(readFile(video), QByteArray("the video"));

        state.copyDescription();
        QCOMPARE(services.clipboard->copied, QStringList{state.descriptionText()});
        // The template of the run is the one the next visit starts with.
        UploadKitScreenState again;
        QCOMPARE(again.kitSteps()->descriptionTemplate(), state.kitSteps()->descriptionTemplate());
        again.kitSteps()->resetTemplate();
        QCOMPARE(again.kitSteps()->descriptionTemplate(), kit::defaultDescriptionTemplate());
    }

    // Auto Batch offers the same steps: it starts with none of them on, the
    // count held to the same bounds, and the template the kit last ran with.
    void autoBatchSharesTheSteps() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(kitMediaRules(u"a.mkv"_s));
        const QString video = fake.workFolder() + u"/a.mkv"_s;
        QVERIFY(writeFile(video));
        UploadKitScreenState kitPage;
        services.fileDialogs->answers = {{video}};
        awaitTask(kitPage._pickFile());
        kitPage.kitSteps()->setScreenshots(false);
        kitPage.kitSteps()->setDescriptionTemplate(u"{title} for the batch"_s);
        awaitTask(kitPage._startKit());
        QCOMPARE(kitPage.job()->state(), Job::State::Done);

        BatchScreenState batchPage;
        KitStepsField* steps = batchPage.kitSteps();
        QVERIFY(!steps->any());
        QCOMPARE(steps->descriptionTemplate(), u"{title} for the batch"_s);
        steps->setScreenshotCount(40);
        QCOMPARE(steps->screenshotCount(), kitPage.kitSteps()->maxScreenshots());
        steps->setScreenshotCount(1);
        QCOMPARE(steps->screenshotCount(), kitPage.kitSteps()->minScreenshots());
        steps->setMediaInfo(true);
        QVERIFY(steps->any());
        QVERIFY(steps->steps().mediaInfo && !steps->steps().description);
    }

    void theShippedTemplateIsNotStored() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(kitMediaRules(u"a.mkv"_s));
        const QString video = fake.workFolder() + u"/a.mkv"_s;
        QVERIFY(writeFile(video));
        UploadKitScreenState state;
        services.fileDialogs->answers = {{video}};
        awaitTask(state._pickFile());
        state.kitSteps()->setScreenshots(false);
        awaitTask(state._startKit());
        QCOMPARE(state.job()->state(), Job::State::Done);
        QVERIFY(!services.preferences->contains(u"uploadKitTemplate"_s));
    }
};

QTEST_GUILESS_MAIN(UploadKitScreenStateTest)
#include "tst_upload_kit_screen_state.moc"
