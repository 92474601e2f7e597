/*
 * Loads the main layout, and in one test the app's root window, on top of test services and checks
 * how jobs show up there: the rail's badge, the jobs panel, the log dialog, the page banner, the
 * stop button and the question asked before leaving. Tests start jobs through the shared job list,
 * or by pressing a page's own button, and read the outcome from QML items found by objectName. In
 * most tests no engine works behind a job, so the test itself reports progress, appends log lines
 * and finishes it. Popups animate and views follow the state with a delay, so expected changes are
 * awaited with the QTRY macros.
 */
#include "engine/job_list.h"
#include "fake_engine.h"
#include "screens/main_layout_state.h"
#include "screens/splash_screen_state.h"
#include "screens/tool_page_state.h"
#include "services/navigator.h"
#include "services/snack_bar.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the statically linked QML module in this executable. Without a reference to the plugin the
// linker may drop it, and loading the views would fail.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Hands `input` over twice, as the third and the fourth value of the request. The tests use the
// returned job but never delete it.
Job* startJob(TestServices& services, const QString& tool, const QString& page, const QString& input) {
    return services.jobs->start({tool, page, input, input});
}

// An item of a popup (a drawer or a dialog), wherever the popup put it.
QQuickItem* inPopup(QObject* popup, const QString& objectName) {
    // A Dialog keeps its header and footer beside its contentItem, so all three are searched. A
    // Drawer has neither property: the lookup then gives an invalid variant, the conversion a null
    // item, and the part is skipped. The result is null when no part holds the name.
    for (const char* part : {"contentItem", "header", "footer"}) {
        auto* root = popup->property(part).value<QQuickItem*>();
        if (!root)
            continue;
        if (root->objectName() == objectName)
            return root;
        if (QQuickItem* found = findItem(root, objectName))
            return found;
    }
    return nullptr;
}

// Qt sets `opened` only once the enter transition is over, and `visible` stays true until the exit
// transition is over. So the tests wait for this before they click inside a popup, and for
// `visible` to turn false after closing one.
bool isOpen(QObject* popup) {
    return popup->property("opened").toBool();
}

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// Turns the mouse wheel over the middle of `item` by `notches` (positive: away from the user, up).
void turnWheel(QQuickItem* item, int notches) {
    // The event is sent to the window and not to the item, so the position has to be in scene
    // coordinates. The window then finds the item under that point, as it does for a user's wheel.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Qt counts 120 units of angle delta for one notch of a common wheel: 3 notches give 360, -2
    // give -240. The pixel delta stays empty, so the angle is all a view has to go by.
    QWheelEvent wheel(centre, item->window()->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Static, so the times keep growing from one call to the next, across tests too. A clock
    // restarted on each call would give successive events nearly equal times.
    static QElapsedTimer clock; // a list reads the wheel's speed from the events' times
    if (!clock.isValid())
        clock.start();
    wheel.setTimestamp(ulong(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(item->window(), &wheel);
}

qreal contentY(QQuickItem* list) {
    return list->property("contentY").toReal();
}

// The row at the top of a list view's viewport (rows kept beyond it do not count).
int topRow(QQuickItem* list) {
    // indexAt() wants content coordinates, hence contentY is added: with contentY at 0 the point
    // asked for is y = 1, just inside row 0. The -1 stays if the call cannot be made, and
    // indexAt() itself gives -1 where there is no row.
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, contentY(list) + 1));
    return row;
}

} // namespace

// One QML engine serves all tests and data rows, while services, windows and item trees are local
// to a test. The services are declared before the views that use them, so they are destroyed after
// them; keep that order in new tests.
class JobsViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

private slots:
    // One panel is followed through a chain of steps, each building on the one before: empty,
    // three jobs, one stopped, one log read, none running. Cards are numbered from the newest job,
    // so convert is jobCard0, sheet jobCard1 and download jobCard2, and they keep these places
    // when a job ends.
    void theRailCountsRunningJobsAndThePanelListsThemNewestFirst() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* jobsButton = findItem(layout.get(), QStringLiteral("jobsButton"));
        QQuickItem* badge = findItem(layout.get(), QStringLiteral("jobsBadge"));
        QVERIFY(jobsButton && badge);
        QCOMPARE(accessibleName(jobsButton), QStringLiteral("งานทั้งหมด"));
        // With no job running the badge is hidden altogether; it does not show a 0.
        QVERIFY(!isShown(badge));
        // Comparing with an empty list, rather than asking isEmpty(), makes a failure print the
        // icons concerned.
        QCOMPARE(spelledOutIcons(layout.get()), QStringList());

        // No job yet: the panel says so.
        auto* panel = layout->property("jobsPanel").value<QObject*>();
        // A popup is a QObject but no QQuickItem, so the panel is held as a QObject and its state
        // is read through properties.
        QVERIFY(panel);
        click(jobsButton);
        QTRY_VERIFY(isOpen(panel));
        QVERIFY(isShown(inPopup(panel, QStringLiteral("noJobsText"))));
        QCOMPARE(textOf(inPopup(panel, QStringLiteral("noJobsText"))), QStringLiteral("ยังไม่มีงาน"));
        saveScreenshot(&window, QStringLiteral("jobs-panel-empty"));
        click(inPopup(panel, QStringLiteral("closeJobsButton")));
        QTRY_VERIFY(!panel->property("visible").toBool());

        Job* download = startJob(services, QStringLiteral("ดาวน์โหลดวิดีโอ"), QStringLiteral("YtdScreen"),
                                 QStringLiteral("3 ลิงก์"));
        // The markup in this name is there for the check further down: the card must show the tags
        // as typed, which it does only while its text format is PlainText.
        Job* sheet = startJob(services, QStringLiteral("สร้าง Thumbnail"), QStringLiteral("ThumbnailScreen"),
                              QStringLiteral("<b>movie</b>.mp4"));
        Job* convert = startJob(services, QStringLiteral("แปลงไฟล์"), QStringLiteral("ConverterScreen"),
                                QStringLiteral("clip.mkv"));
        // The badge counts running jobs, not listed ones. It shows 3 here and 2 after sheet has
        // finished, although the panel still lists all three.
        QTRY_VERIFY(isShown(badge));
        QCOMPARE(textOf(badge), QStringLiteral("3"));
        sheet->finish(Job::Outcome::Done);
        QTRY_COMPARE(textOf(badge), QStringLiteral("2"));
        // Only this job reports a value. Its bar must therefore be determinate at 0.42 and its
        // text contain 42%, while the bar of convert, which reports nothing, must stay
        // indeterminate.
        download->progress()->begin(2);
        download->progress()->report({0.42, 7.0});
        download->log()->append({QStringLiteral("🚀 first line"), QStringLiteral("[download] 42%")});

        // Asked for by anyone (a page's banner): the panel opens.
        services.jobs->showPanel();
        QTRY_VERIFY(isOpen(panel));
        struct Row {
            Job* job;
            QString state;
            QColor colour;
            bool running;
        };
        const QColor runningColour("#8BD0EF");
        // The reverse of the order in which the jobs were started. `running` decides whether the
        // stop button and the progress bar show; the log button is expected on a finished job as
        // well.
        const QList<Row> rows{{convert, QStringLiteral("กำลังทำงาน"), runningColour, true},
                              {sheet, QStringLiteral("เสร็จแล้ว"), QColor("#69F0AE"), false},
                              {download, QStringLiteral("กำลังทำงาน"), runningColour, true}};
        for (int index = 0; index < rows.size(); ++index) {
            const Row& row = rows[index];
            QQuickItem* card = inPopup(panel, QStringLiteral("jobCard%1").arg(index));
            // The index goes into the message because the same assertion runs for all cards and
            // its line alone would not tell which one failed.
            QVERIFY2(card && isShown(card), qPrintable(QString::number(index)));
            QCOMPARE(textOf(findItem(card, QStringLiteral("jobTool"))), row.job->tool());
            QQuickItem* input = findItem(card, QStringLiteral("jobInput"));
            QCOMPARE(textOf(input), row.job->input());
            QCOMPARE(input->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(textOf(findItem(card, QStringLiteral("jobState"))), row.state);
            QCOMPARE(findItem(card, QStringLiteral("jobState"))->property("color").value<QColor>(),
                     row.colour);
            QCOMPARE(textOf(findItem(card, QStringLiteral("jobDuration"))), row.job->durationText());
            QCOMPARE(isShown(findItem(card, QStringLiteral("jobStopButton"))), row.running);
            QCOMPARE(isShown(findItem(card, QStringLiteral("jobProgressBar"))), row.running);
            QVERIFY(isShown(findItem(card, QStringLiteral("jobLogButton"))));
        }
        QQuickItem* downloadCard = inPopup(panel, QStringLiteral("jobCard2"));
        QQuickItem* bar = findItem(downloadCard, QStringLiteral("jobProgressBar"));
        QVERIFY(!bar->property("indeterminate").toBool());
        QCOMPARE(bar->property("value").toDouble(), 0.42);
        QCOMPARE(textOf(findItem(downloadCard, QStringLiteral("jobProgressText"))),
                 download->progress()->text());
        QVERIFY(download->progress()->text().contains(QStringLiteral("42%")));
        QVERIFY(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobProgressBar"))
                    ->property("indeterminate")
                    .toBool());
        QCOMPARE(spelledOutIcons(panel->property("contentItem").value<QQuickItem*>()), QStringList());
        saveScreenshot(&window, QStringLiteral("jobs-panel"));

        // Stop on a card stops that job alone.
        QQuickItem* stop =
            findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobStopButton"));
        QCOMPARE(accessibleName(stop), QStringLiteral("หยุด"));
        // The request is recorded during the click itself, so the next two checks need no wait.
        // The label on the card follows later and is awaited.
        click(stop);
        QVERIFY(convert->stopRequested());
        QVERIFY(!download->stopRequested());
        // The card is looked up again on each try, because QTRY_COMPARE evaluates its whole
        // expression anew until it matches or time runs out.
        QTRY_COMPARE(textOf(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobState"))),
                     QStringLiteral("กำลังหยุด..."));
        // The button stays in place but cannot be pressed twice while the stop is under way.
        QVERIFY(!stop->isEnabled());
        convert->stopSettled(); // the engine has ended its runs
        // The outcome passed is Failed, yet the card must say that the job was stopped: a stop
        // requested earlier takes precedence over the way the run ended.
        convert->finish(Job::Outcome::Failed);
        QTRY_COMPARE(textOf(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobState"))),
                     QStringLiteral("หยุดแล้ว"));
        QCOMPARE(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobState"))
                     ->property("color")
                     .value<QColor>(),
                 QColor("#FFC107"));
        // Of the three jobs only download is still running: sheet is done and convert stopped.
        QTRY_COMPARE(textOf(badge), QStringLiteral("1"));
        QVERIFY(
            !isShown(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobStopButton"))));

        // A job's whole log.
        auto* logDialog = layout->findChild<QObject*>(QStringLiteral("jobLogDialog"));
        QVERIFY(logDialog);
        // Uses the card found before convert was stopped, so it relies on the other cards not
        // being rebuilt when one job changes state.
        click(findItem(downloadCard, QStringLiteral("jobLogButton")));
        QTRY_VERIFY(isOpen(logDialog));
        QQuickItem* logList = inPopup(logDialog, QStringLiteral("logList"));
        QVERIFY(logList);
        QTRY_VERIFY(shownTexts(logList).contains(QStringLiteral("[download] 42%")));
        QVERIFY(shownTexts(logList).contains(QStringLiteral("🚀 first line")));
        saveScreenshot(&window, QStringLiteral("jobs-panel-log"));
        click(inPopup(logDialog, QStringLiteral("closeLogButton")));
        QTRY_VERIFY(!logDialog->property("visible").toBool());

        download->finish(Job::Outcome::Done);
        // The last running job has ended, so the badge goes, although three ended jobs remain in
        // the list.
        QTRY_VERIFY(!isShown(badge));
    }

    // A long log opens at its end; the wheel and the keys a reader uses take
    // it back and forth, and the panel under it stays as it was.
    void aJobsLogScrollsWithTheWheelAndTheKeys() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Job* job = startJob(services, QStringLiteral("ดาวน์โหลดวิดีโอ"), QStringLiteral("YtdScreen"),
                            QStringLiteral("https://v.example/long"));
        // 400 lines are far more than an 800 pixel high window can show, so the list has to
        // scroll. The job is finished before its log is opened, so no new line moves the list
        // while the steps below measure it.
        QStringList lines;
        for (int n = 1; n <= 400; ++n)
            lines.append(QStringLiteral("[youtube] line %1").arg(n));
        job->log()->append(lines);
        job->finish(Job::Outcome::Done);

        auto* panel = layout->property("jobsPanel").value<QObject*>();
        // The dialog is searched for among the QObject children, since a popup is not an item in
        // the visual tree.
        auto* logDialog = layout->findChild<QObject*>(QStringLiteral("jobLogDialog"));
        QVERIFY(panel && logDialog);
        services.jobs->showPanel();
        QTRY_VERIFY(isOpen(panel));
        click(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobLogButton")));
        QTRY_VERIFY(isOpen(logDialog));
        QQuickItem* list = inPopup(logDialog, QStringLiteral("logList"));
        QVERIFY(list);
        QTRY_VERIFY(shownTexts(list).contains(QStringLiteral("[youtube] line 400")));
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QVERIFY2(topRow(list) > 300, qPrintable(QString::number(topRow(list))));

        // Each step moves the list the given way: up (-1) or down (+1).
        struct Step {
            // Serves as the failure message, as one assertion checks all the steps.
            const char* what;
            int direction;
            std::function<void()> take;
        };
        // Builds the action for a key without pressing it yet. The inner lambda keeps a reference
        // to `window`, which outlives the list of steps.
        const auto key = [&window](Qt::Key pressed) {
            return [&window, pressed] { QTest::keyClick(&window, pressed); };
        };
        // The steps up have to come first: the log opens at its end, where there is nowhere
        // further down to go. They make the room that the steps down then use.
        const QList<Step> steps{{"wheel up", -1, [list] { turnWheel(list, 3); }},
                                {"Page Up", -1, key(Qt::Key_PageUp)},
                                {"Up", -1, key(Qt::Key_Up)},
                                {"wheel down", 1, [list] { turnWheel(list, -2); }},
                                {"Page Down", 1, key(Qt::Key_PageDown)}};
        for (const Step& step : steps) {
            // `before` may only be read from a list at rest. Otherwise the tail of the last glide
            // would be counted as movement of the next step.
            QTRY_VERIFY(!list->property("moving").toBool()); // a wheel's glide has ended
            const qreal before = contentY(list);
            step.take();
            // contentY falls when the list moves up, and the sign of `direction` turns both ways
            // into a positive distance: from 5000 to 4900 on a step up gives -1 * -100 = 100. More
            // than 15 is asked for, so a shift of a pixel or two does not pass.
            QTRY_VERIFY2(step.direction * (contentY(list) - before) > 15, step.what);
        }
        // Key presses go to the window, which passes them to the item with active focus. The test
        // never clicks the list, so opening the dialog has to have given it the focus.
        QVERIFY(list->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Home);
        QTRY_COMPARE(topRow(list), 0);
        QTest::keyClick(&window, Qt::Key_End);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QVERIFY(topRow(list) > 300);

        // Closed by its button or by Escape, the log leaves the panel open and modal again.
        click(inPopup(logDialog, QStringLiteral("closeLogButton")));
        QTRY_VERIFY(!logDialog->property("visible").toBool());
        QVERIFY(isOpen(panel));
        QVERIFY(panel->property("modal").toBool());
        click(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobLogButton")));
        QTRY_VERIFY(isOpen(logDialog));
        // Two popups are open at this point, and Escape may close only the upper one. A panel that
        // reacted to the same key would fail the checks that follow.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!logDialog->property("visible").toBool());
        QVERIFY(isOpen(panel));
        QVERIFY(panel->property("modal").toBool());
    }

    // Every tool page shows a running job that an earlier visit of it started,
    // and only its own.
    void aPageTellsOfItsEarlierJob_data() {
        QTest::addColumn<int>("destination");
        // One row for each entry in pages(), so a page added there is tested without a change
        // here. The index doubles as the value select() takes.
        for (int index = 0; index < MainLayoutState::pages().size(); ++index)
            QTest::newRow(qPrintable(MainLayoutState::pages()[index].page)) << index;
    }
    void aPageTellsOfItsEarlierJob() {
        QFETCH(int, destination);
        const QString pageName = MainLayoutState::pages()[destination].page;
        // The next page in the list, wrapping round at its end: with 6 pages, index 5 gives (5 +
        // 1) % 6 = 0. It differs from the tested page as long as there are at least two.
        const QString otherPage =
            MainLayoutState::pages()[(destination + 1) % MainLayoutState::pages().size()].page;
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Goes through the layout's state instead of a click on the rail. The page may appear
        // later, so it is fetched only once its state can be found.
        layout->property("screenState").value<MainLayoutState*>()->select(destination);
        QTRY_VERIFY(stateOf<ToolPageState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        QQuickItem* banner = findItem(page, QStringLiteral("jobBanner"));
        QVERIFY(banner);
        QVERIFY(!isShown(banner));

        // A job belongs to a page by the page name given at its start. This one runs under another
        // name, so the banner must stay hidden.
        startJob(services, QStringLiteral("งานของหน้าอื่น"), otherPage, QStringLiteral("other.mp4"));
        QVERIFY(!isShown(banner));

        Job* job = startJob(services, QStringLiteral("งานทดสอบ"), pageName, QStringLiteral("movie.mp4"));
        job->progress()->begin();
        QTRY_VERIFY(isShown(banner));
        QCOMPARE(textOf(findItem(banner, QStringLiteral("jobBannerText"))),
                 QStringLiteral("⏳ งานทดสอบ ยังทำอยู่: movie.mp4 · ") + job->progress()->text());
        // The comparison above takes the progress text from the job itself and would also hold for
        // an empty one, so this makes sure that there is a text to show.
        QVERIFY(!job->progress()->text().isEmpty());
        // Not this visit's job: the page has nothing of its own to stop.
        QVERIFY(!isShown(findItem(page, QStringLiteral("stopButton"))));
        QCOMPARE(spelledOutIcons(banner), QStringList());
        if (destination == 0)
            saveScreenshot(&window, QStringLiteral("job-banner"));

        auto* panel = layout->property("jobsPanel").value<QObject*>();
        click(findItem(banner, QStringLiteral("showJobsButton")));
        QTRY_VERIFY(isOpen(panel));
        // The panel lists the jobs of all pages. The other page's job was started first, so this
        // page's job is the one on card 0.
        QCOMPARE(textOf(findItem(inPopup(panel, QStringLiteral("jobCard0")), QStringLiteral("jobTool"))),
                 QStringLiteral("งานทดสอบ"));

        job->finish(Job::Outcome::Done);
        // The banner goes although the other page's job is still running.
        QTRY_VERIFY(!isShown(banner));
    }

    // The page's own stop button: there while its job runs, and it stops that job.
    void theStopButtonShowsWhileThePagesJobRuns_data() {
        QTest::addColumn<int>("destination");
        QTest::addColumn<QByteArray>("pick"); // the page's step that asks for the video
        QTest::addColumn<QString>("start");   // the button that starts the job
        // The numbers are positions in the rail and have to follow it when its order changes.
        // `pick` names a method that is called by string on the page's state, so a renamed method
        // shows up only when the test runs.
        QTest::newRow("thumbnails") << 1 << QByteArray("pickFile") << QStringLiteral("startButton");
        QTest::newRow("poster") << 3 << QByteArray("pickVideo") << QStringLiteral("extractButton");
        QTest::newRow("converter") << 5 << QByteArray("pickFile") << QStringLiteral("startButton");
    }
    void theStopButtonShowsWhileThePagesJobRuns() {
        QFETCH(int, destination);
        QFETCH(QByteArray, pick);
        QFETCH(QString, start);
        TestServices services;
        FakeEngine fake;
        // The sleep of 30 seconds keeps the job running while the button is examined. It is also
        // twice the 15 seconds allowed for stopping below, so a job that merely ran to its end
        // could not pass.
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::sleepMs(30000)})});
        QDir().mkpath(fake.workFolder());
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        click(findItem(layout.get(), QStringLiteral("destination%1").arg(destination)));
        QTRY_VERIFY(stateOf<ToolPageState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<ToolPageState>(page);
        QQuickItem* stop = findItem(page, QStringLiteral("stopButton"));
        QVERIFY(stop);
        QVERIFY(!isShown(stop));

        // The answer has to be in place before the pick method runs, as that is when the page asks
        // for a file.
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mkv")}};
        QVERIFY(QMetaObject::invokeMethod(state, pick.constData()));
        QTRY_VERIFY(isShown(findItem(page, start)));
        click(findItem(page, start));
        QTRY_VERIFY(state->job());
        // The test does not own this job, and a QPointer turns null if it is deleted while the
        // stop is awaited.
        QPointer<Job> job = state->job();
        QTRY_VERIFY(isShown(stop));
        QVERIFY(stop->isEnabled());
        QCOMPARE(textOf(stop), QStringLiteral("⏹ หยุด"));
        QCOMPARE(accessibleName(stop), QStringLiteral("หยุด"));
        QVERIFY(isShown(findItem(page, QStringLiteral("runProgressBar"))));
        QVERIFY(!isShown(findItem(page, QStringLiteral("jobBanner")))); // its own job is no earlier one
        QCOMPARE(spelledOutIcons(page), QStringList());
        saveScreenshot(&window, QStringLiteral("stop-button-%1").arg(destination));

        click(stop);
        QVERIFY(job->stopRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!job->running(), 15000);
        // Not running is not enough: the job must also have ended as stopped, not as done or
        // failed.
        QCOMPARE(job->state(), Job::State::Stopped);
        QTRY_VERIFY(!isShown(stop));
    }

    // Checks both directions, gaining and losing the focus. It needs a platform that really
    // activates windows on request; elsewhere the waits for an active window fail.
    void windowActiveFollowsTheWindow() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        auto* state = layout->property("screenState").value<MainLayoutState*>();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(state->windowActive());
        // A second window of the same program takes the focus. It is the window that must be
        // active, not just the application.
        QQuickWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!state->windowActive());
    }

    // Closing the window or logging out while jobs run asks first; staying
    // changes nothing, leaving stops every job.
    void leavingWithJobsRunningAsksFirst_data() {
        QTest::addColumn<bool>("logout"); // else the window is closed
        QTest::addColumn<int>("running");
        QTest::newRow("close, none running") << false << 0;
        QTest::newRow("close, two running") << false << 2;
        QTest::newRow("logout, none running") << true << 0;
        QTest::newRow("logout, two running") << true << 2;
    }
    void leavingWithJobsRunningAsksFirst() {
        QFETCH(bool, logout);
        QFETCH(int, running);
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"-v"}, 127)}); // the splash under the window settles at once
        services.preferences->setString(QStringLiteral("username"), QStringLiteral("x"));
        // A job that has already ended must not count: without running jobs no question comes,
        // though the list is not empty, and with two the question says 2 and not 3.
        Job* ended = startJob(services, QStringLiteral("สร้าง Thumbnail"), QStringLiteral("ThumbnailScreen"),
                              QStringLiteral("done.mp4"));
        ended->finish(Job::Outcome::Done);
        QList<Job*> jobs;
        for (int i = 0; i < running; ++i)
            jobs.append(startJob(services, QStringLiteral("แปลงไฟล์"), QStringLiteral("ConverterScreen"),
                                 QStringLiteral("clip%1.mkv").arg(i)));

        // Logging out needs only the main layout in a plain window, closing needs the app's real
        // root window. Either branch fills its own owner and sets the plain pointers `dialog` and
        // `window`, through which the shared steps below work.
        QQuickWindow plainWindow;
        std::unique_ptr<QQuickWindow> appWindow;
        std::unique_ptr<QQuickItem> layout;
        QObject* dialog = nullptr;
        QQuickWindow* window = nullptr;
        if (logout) {
            layout = loadView(m_engine, plainWindow, QStringLiteral("MainLayout.qml"), {1200, 800});
            QVERIFY(layout);
            dialog = layout->findChild<QObject*>(QStringLiteral("logoutDialog"));
            window = &plainWindow;
        } else {
            RuvantaApp::prepareFonts();
            m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Ruvanta/RuvantaApp.qml")));
            // Initial properties are set before the component is completed, so the root never runs
            // without them. The caller owns the created object, hence the unique_ptr; it stays
            // empty if creation failed, and the next check then prints the QML errors.
            appWindow.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
                {{QStringLiteral("navigator"), QVariant::fromValue(services.navigator)},
                 {QStringLiteral("snackBar"), QVariant::fromValue(services.snackBar)},
                 {QStringLiteral("jobs"), QVariant::fromValue(services.jobs)}})));
            QVERIFY2(appWindow, qPrintable(component.errorString()));
            dialog = appWindow->findChild<QObject*>(QStringLiteral("quitDialog"));
            window = appWindow.get();
        }
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (appWindow) {
            auto* splash = findItem(appWindow->contentItem(), QStringLiteral("splashScreen"));
            QVERIFY(splash);
            // The splash reaches this view through the rule set on the fake engine above. Waiting
            // for it keeps its start-up work from running into the steps that follow.
            QTRY_COMPARE(stateOf<SplashScreenState>(splash)->view(), SplashScreenState::View::NotInstalled);
        }
        // Created only after the splash has settled, so a screen change during start-up is not
        // counted.
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        // Logs out or closes the window; a close says at once whether it went through.
        auto leave = [&]() -> bool {
            // close() returns false when the window refuses the close event. The click on logout
            // has no such answer, so that way returns false each time and is judged by the dialog
            // and by `replaced`.
            if (!logout)
                return window->close();
            click(findItem(layout.get(), QStringLiteral("logoutButton")));
            return false;
        };

        if (running == 0) {
            const bool closed = leave();
            if (logout)
                QTRY_COMPARE(replaced.count(), 1);
            else
                QVERIFY(closed && !window->isVisible());
            // Asks for `visible` and not `opened`, so a dialog that is still fading in is caught
            // too.
            QVERIFY(!dialog->property("visible").toBool());
            return;
        }

        // For a close this proves that the window refused. For a logout it holds in any case, and
        // the wait for the dialog is the real check.
        QVERIFY(!leave());
        QTRY_VERIFY(isOpen(dialog));
        QCOMPARE(textOf(inPopup(dialog, QStringLiteral("leaveQuestion"))),
                 QStringLiteral("2 งานยังทำอยู่ หยุดทั้งหมดแล้วออก?"));
        QCOMPARE(accessibleName(inPopup(dialog, QStringLiteral("leaveButton"))),
                 QStringLiteral("หยุดทั้งหมดแล้วออก"));
        QCOMPARE(spelledOutIcons(dialog->property("contentItem").value<QQuickItem*>()), QStringList());
        saveScreenshot(window, logout ? QStringLiteral("logout-question") : QStringLiteral("quit-question"));

        // Staying keeps everything as it was.
        click(inPopup(dialog, QStringLiteral("stayButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(window->isVisible());
        QVERIFY(replaced.isEmpty());
        for (Job* job : jobs)
            QVERIFY(!job->stopRequested());

        // Asked again; meanwhile one job ends, so the question counts one.
        QVERIFY(!leave());
        QVERIFY(window->isVisible());
        QTRY_VERIFY(isOpen(dialog));
        // The question is live: its number drops from 2 to 1 while the dialog is open, and the
        // dialog stays because one job is still running.
        jobs.first()->finish(Job::Outcome::Done);
        QTRY_COMPARE(textOf(inPopup(dialog, QStringLiteral("leaveQuestion"))),
                     QStringLiteral("1 งานยังทำอยู่ หยุดทั้งหมดแล้วออก?"));

        click(inPopup(dialog, QStringLiteral("leaveButton")));
        // Only the last job is looked at, as the first has already finished. The test never
        // finishes this one, and the window or screen must go all the same.
        QVERIFY(jobs.last()->stopRequested());
        if (logout) {
            QTRY_COMPARE(replaced.count(), 1);
            QCOMPARE(services.navigator->current(), Navigator::Screen::Login);
        } else {
            QTRY_VERIFY(!window->isVisible());
        }
    }

    // The logout dialog closes by itself when the last running job ends, even with a failure. That
    // counts as staying: nobody chose to leave, so no screen change may follow.
    void theQuestionGoesOnceNoJobRuns() {
        TestServices services;
        Job* job = startJob(services, QStringLiteral("แปลงไฟล์"), QStringLiteral("ConverterScreen"),
                            QStringLiteral("clip.mkv"));
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* dialog = layout->findChild<QObject*>(QStringLiteral("logoutDialog"));
        click(findItem(layout.get(), QStringLiteral("logoutButton")));
        QTRY_VERIFY(isOpen(dialog));
        job->finish(Job::Outcome::Failed);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The layout was loaded directly, without the navigator, which therefore still stands at
        // its first screen.
        QCOMPARE(services.navigator->current(), Navigator::Screen::Splash);
    }
};

// prepare() stays ahead of the application object, because some Qt settings take effect only
// before it exists. The test object owns the QML engine and is declared after `app`, so the engine
// is gone before the application is.
int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    JobsViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jobs_view.moc"
