// What every tool page has from its base, tried on each page: a dialog that
// fails is told where the page tells things, and a page that is gone before
// its dialog answers is never touched.

#include "screens/batch_screen_state.h"
#include "screens/converter_screen_state.h"
#include "screens/poster_screen_state.h"
#include "screens/thumbnail_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "screens/upload_kit_screen_state.h"
#include "screens/ytd_screen_state.h"
#include "fake_engine.h"
#include "task_wait.h"
#include "test_services.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

// One page and its pick button.
struct Page {
    std::unique_ptr<ToolPageState> state;
    std::function<QCoro::Task<>()> pick;
    std::function<bool()> chosen;
};

template <class State> Page page(QCoro::Task<> (State::*pick)(), std::function<bool(const State&)> chosen) {
    auto* state = new State;
    return {std::unique_ptr<ToolPageState>(state), [state, pick] { return (state->*pick)(); },
            [state, chosen] { return chosen(*state); }};
}

Page makePage(const QString& name) {
    if (name == u"ytd")
        return page<YtdScreenState>(&YtdScreenState::_pickDirectory, &YtdScreenState::hasOutputFolder);
    if (name == u"torrent")
        return page<TorrentScreenState>(&TorrentScreenState::_pickFile, &TorrentScreenState::hasSelectedFile);
    if (name == u"converter")
        return page<ConverterScreenState>(&ConverterScreenState::_pickFile,
                                          &ConverterScreenState::hasSelectedFile);
    if (name == u"batch")
        return page<BatchScreenState>(&BatchScreenState::_pickFiles,
                                      [](const BatchScreenState& s) { return s.selectedCount() > 0; });
    if (name == u"thumbnail")
        return page<ThumbnailScreenState>(&ThumbnailScreenState::_pickFile,
                                          &ThumbnailScreenState::hasSelectedFile);
    if (name == u"poster")
        return page<PosterScreenState>(&PosterScreenState::_pickVideo, &PosterScreenState::hasSelectedFile);
    return page<UploadKitScreenState>(&UploadKitScreenState::_pickFile,
                                      &UploadKitScreenState::hasSelectedFile);
}

} // namespace

class ToolPageStateTest : public QObject {
    Q_OBJECT
private slots:
    void aFailedDialogIsTold_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("onTheStatusLine"); // else a snack bar
        QTest::newRow("downloader") << "ytd" << false;
        QTest::newRow("torrent") << "torrent" << false;
        QTest::newRow("converter") << "converter" << false;
        QTest::newRow("auto batch") << "batch" << false;
        QTest::newRow("upload kit") << "kit" << false;
        QTest::newRow("thumbnail") << "thumbnail" << true;
        QTest::newRow("poster") << "poster" << true;
    }
    void aFailedDialogIsTold() {
        QFETCH(QString, name);
        QFETCH(bool, onTheStatusLine);
        TestServices services;
        services.fileDialogs->failure = u"the portal is gone"_s;
        services.fileDialogs->answers = {{u"/v/a.mkv"_s}};
        Page page = makePage(name);
        const QString statusBefore = page.state->statusText();
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(page.pick());
        QVERIFY(!page.chosen());
        if (onTheStatusLine) {
            QCOMPARE(page.state->statusText(), u"เกิดข้อผิดพลาดในระบบ: the portal is gone"_s);
            QCOMPARE(shown.count(), 0);
        } else {
            QCOMPARE(shown.count(), 1);
            QCOMPARE(shown.first().first().toString(), u"the portal is gone"_s);
            QCOMPARE(page.state->statusText(), statusBefore);
        }
    }

    // The page is left while its dialog is open: the answer, or the failure,
    // reaches nothing (the sanitizer build sees any touch of the freed page).
    void aPageGoneBeforeItsDialogAnswersIsNotTouched_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fails");
        for (const char* name : {"ytd", "torrent", "converter", "batch", "thumbnail", "poster", "kit"}) {
            QTest::addRow("%s answers", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s fails", name) << QString::fromLatin1(name) << true;
        }
    }
    void aPageGoneBeforeItsDialogAnswersIsNotTouched() {
        QFETCH(QString, name);
        QFETCH(bool, fails);
        TestServices services;
        services.fileDialogs->openMs = 20;
        if (fails)
            services.fileDialogs->failure = u"cancelled by the system"_s;
        services.fileDialogs->answers = {{u"/v/a.mkv"_s}};
        Page page = makePage(name);
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QCoro::Task<> picking = page.pick();
        page.state.reset();
        awaitTask(std::move(picking));
        QCOMPARE(shown.count(), 0);
    }

    // A page's own new job is never an earlier one, not even while the job
    // list announces it: the banner of a job from an earlier visit stays away.
    void aPageNeverTakesItsOwnNewJobForAnEarlierOne() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::out("[download] 100% of 1.00MiB\n")})});
        YtdScreenState state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(u"https://v.example/a"_s);
        QList<Job*> earlier;
        connect(&state, &ToolPageState::jobChanged, this, [&] { earlier.append(state.earlierJob()); });
        awaitTask(state._startDownload());
        QVERIFY(state.job() != nullptr);
        QVERIFY(!earlier.isEmpty());
        for (Job* job : std::as_const(earlier))
            QCOMPARE(job, nullptr);
    }

    // A flood hands over many chunks in one turn of the event loop: the log
    // panel is asked to follow once for them all, and again in the next turn.
    void theChunksOfOneTurnFollowTheLogOnce() {
        Job job(1, {u"ดาวน์โหลดวิดีโอ"_s, u"YtdScreen"_s, u"https://v.example/a"_s, u"https://v.example/a"_s});
        QSignalSpy follows(&job, &Job::followRequested);
        for (int chunk = 0; chunk < 5; ++chunk)
            job.followSoon();
        QCOMPARE(follows.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(follows.count(), 1);
        job.followSoon();
        QCoreApplication::processEvents();
        QCOMPARE(follows.count(), 2);
    }
};

QTEST_GUILESS_MAIN(ToolPageStateTest)
#include "tst_tool_page_state.moc"
