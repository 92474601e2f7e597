/*
 * Loads the main layout and the log panel from QML into a real window and checks what a user would
 * see: texts, colours, the page shown and the move to the login screen. The layout tests stand on
 * a TestServices, the log tests on a LogModel and a LogScroll handed to the panel as initial
 * properties. Tests act through clicks or directly on the state objects, then read the item tree
 * back. Effects that need the event loop are awaited with the QTRY_ macros, while a plain QCOMPARE
 * or QVERIFY demands the result at once.
 */
#include "log/log_model.h"
#include "log/log_scroll.h"
#include "ruvanta_app.h"
#include "screens/main_layout_state.h"
#include "screens/tool_page_state.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is dropped by the linker unless something refers to its plugin;
// this reference keeps it in the test binary.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

// Qt Test calls the private slots in the order they are declared. They share only the QML engine,
// which is a member and so outlives the views, as those are locals of the slots.
class MainLayoutViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

private slots:
    void theRailShowsTheUserAndEveryDestination() {
        TestServices services;
        // Stored before the layout loads. The test gives the name nowhere else, so finding it
        // among the shown texts proves that the rail reads it from the preferences.
        services.preferences->setString(QStringLiteral("username"), QStringLiteral("สมชาย ใจดี"));
        QQuickWindow window;
        window.setColor(Qt::black);
        // Locals are destroyed in reverse order, so the layout goes before the window and the
        // services it uses. Keep this order of declarations when adding to a test.
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 760});
        QVERIFY(layout);
        QTRY_VERIFY(shownTexts(layout.get()).contains(QStringLiteral("สมชาย ใจดี")));
        const QStringList texts = shownTexts(layout.get());
        QVERIFY(texts.contains(QStringLiteral("ออกระบบ")));
        // The labels come from the same table that the loop below walks, so a page added to
        // pages() is checked without a change here.
        for (const PageDescription& page : MainLayoutState::pages())
            QVERIFY2(texts.contains(page.label), qPrintable(page.label));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The rail's icons and those of every page are glyphs of the icon font.
        auto* state = layout->property("screenState").value<MainLayoutState*>();
        // The loop index serves both as the position in pages() and as the value for select(). The
        // current page is read again on each turn because a switch puts a new item in its place.
        for (int index = 0; index < MainLayoutState::pages().size(); ++index) {
            state->select(index);
            // Each destination shows its own view, whose state names the same page.
            auto* page = layout->property("currentPage").value<QQuickItem*>();
            // A failed QVERIFY returns from the slot, so the lines that follow may use the pointer
            // without a check of their own.
            QVERIFY(page);
            auto* pageState = page->property("screenState").value<ToolPageState*>();
            QVERIFY2(pageState, qPrintable(MainLayoutState::pages()[index].page));
            // The rail button is found through the page's id, and a screen reader must hear the
            // same label that pages() gives.
            QCOMPARE(
                accessibleName(findItem(layout.get(), destinationOf(MainLayoutState::pages()[index].page))),
                MainLayoutState::pages()[index].label);
            QCOMPARE(spelledOutIcons(layout.get()), QStringList());
        }
        // The loop ends on the last page; going back to the first makes the screenshot the same
        // however many pages there are.
        state->select(0);
        saveScreenshot(&window, QStringLiteral("main-layout"));
    }

    // Marks the first page's item, leaves it and comes back. The mark must be missing afterwards,
    // which shows that the page was built again and not merely hidden.
    void switchingDestinationsMakesEachPageAfresh() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 760});
        QVERIFY(layout);
        auto* state = layout->property("screenState").value<MainLayoutState*>();
        // A QPointer turns null when its object is destroyed, so the wait below can ask about the
        // old page without touching freed memory.
        QPointer<QQuickItem> first = layout->property("currentPage").value<QQuickItem*>();
        QVERIFY(first);
        // Setting a name that the item does not declare adds a dynamic property to this one
        // object, so no newly made page can carry it.
        first->setProperty("typedByUser", QStringLiteral("https://example/video"));

        click(findItem(layout.get(), destinationOf(MainLayoutState::pages()[1].page)));
        QCOMPARE(state->selectedIndex(), 1);
        QTRY_VERIFY(!first); // the page and everything it held is gone
        QVERIFY(shownTexts(layout.get()).contains(MainLayoutState::pages()[1].label));

        click(findItem(layout.get(), destinationOf(MainLayoutState::pages()[0].page)));
        auto* again = layout->property("currentPage").value<QQuickItem*>();
        QVERIFY(again);
        // property() returns an invalid QVariant for an unknown name, whereas an emptied text
        // would still be valid.
        QVERIFY(!again->property("typedByUser").isValid());
    }

    void logoutFromTheRail() {
        TestServices services;
        services.preferences->setString(QStringLiteral("username"), QStringLiteral("x"));
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 760});
        QVERIFY(layout);
        // The spy has to exist before the click, since it records only signals emitted after its
        // construction.
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        click(findItem(layout.get(), QStringLiteral("logoutButton")));
        QTRY_COMPARE(replaced.count(), 1);
        QCOMPARE(services.navigator->current(), Navigator::Screen::Login);
        // The key itself must be gone; a user name overwritten with an empty string would fail
        // here.
        QVERIFY(!services.preferences->contains(QStringLiteral("username")));
    }

    void theLogFollowsOnlyWhenAsked() {
        // The panel receives plain pointers to these two objects, so they are declared before it
        // and outlive it.
        LogModel lines(LogModel::Kind::Batch);
        LogScroll scroll;
        // 300 rows cannot fit a panel 400 pixels high, as each would have to be under 1.4 pixels
        // tall. With a short list, top and bottom would coincide and the two position checks would
        // prove nothing.
        for (int i = 0; i < 300; ++i)
            lines.append(QStringLiteral("📂 line %1 ✅").arg(i));
        QQuickWindow window;
        auto log = loadView(m_engine, window, QStringLiteral("components/LiveLog.qml"), {700, 400},
                            {{QStringLiteral("heading"), QStringLiteral("Live Status Log:")},
                             {QStringLiteral("lines"), QVariant::fromValue(&lines)},
                             {QStringLiteral("scroll"), QVariant::fromValue(&scroll)}});
        QVERIFY(log);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(scroll.isAttached());
        auto* list = findItem(log.get(), QStringLiteral("logList"));
        QVERIFY(list);
        QVERIFY(shownTexts(log.get()).contains(QStringLiteral("Live Status Log:")));

        // Scrolled to the top by the user: a line without a request leaves it there.
        QVERIFY(list->property("atYBeginning").toBool());
        lines.append(QStringLiteral("❌ quiet line"));
        // A fixed wait, because the test is that nothing moves. A polling macro would pass on its
        // first look, before a late scroll could happen.
        QTest::qWait(400);
        QVERIFY(list->property("atYBeginning").toBool());

        // A line with a request brings the list to its newest line.
        lines.append(QStringLiteral("newest"));
        // The request comes after the append, so the row to scroll to is already in the model.
        scroll.scrollToBottom();
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QTRY_VERIFY(shownTexts(log.get()).contains(QStringLiteral("newest")));
        saveScreenshot(&window, QStringLiteral("live-log"));

        // Destroys the panel while the model and the scroll object still live. The panel must
        // detach itself, or the call below would reach a deleted item.
        log.reset();
        QVERIFY(!scroll.isAttached());
        scroll.scrollToBottom(); // nothing attached: nothing happens
    }

    // The panel colours a row by the log's palette and what the row is: the
    // terminal and hashing palettes show every row alike, Auto Batch tells
    // the page's successes and failures apart.
    void rowsTakeThePalettesColours_data() {
        // Qt Test runs the slot of the same name without _data once per row. Values are streamed
        // in the order in which the columns are added, so the kind comes last in each row although
        // it is an input.
        QTest::addColumn<LogModel::Kind>("palette");
        QTest::addColumn<bool>("fromTool"); // fed from the tool's output, not appended by the page
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("colour");
        // What the page says its line is (the emoji stay in the text, they decide nothing).
        QTest::addColumn<LogModel::RowKind>("kind");
        // Green is expected for every Terminal row and orange for every Hashing row, whatever the
        // kind; Batch rows use the other three.
        const QColor green("#69F0AE");
        const QColor orange("#FFAB40");
        const QColor success("#4CAF50");
        const QColor failure("#F44336");
        const QColor purple("#EA80FC");
        using enum LogModel::Kind;
        QTest::newRow("terminal, page line") << Terminal << false << "🚀 start"
                                             << "🚀 start" << green << LogModel::RowKind::Info;
        QTest::newRow("terminal, failure") << Terminal << false << "❌ failed"
                                           << "❌ failed" << green << LogModel::RowKind::Failure;
        // A carriage return starts the line over, so the leading one leaves no trace in the shown
        // text.
        QTest::newRow("terminal, progress") << Terminal << true << "\r[download] 5%"
                                            << "[download] 5%" << green << LogModel::RowKind::Info;
        QTest::newRow("hashing, success") << Hashing << false << "✅ done"
                                          << "✅ done" << orange << LogModel::RowKind::Success;
        QTest::newRow("hashing, progress") << Hashing << true << "\rHashed 1 of 3 pieces."
                                           << "Hashed 1 of 3 pieces." << orange << LogModel::RowKind::Info;
        QTest::newRow("batch, success") << Batch << false << "✅ ทำเสร็จ"
                                        << "✅ ทำเสร็จ" << success << LogModel::RowKind::Success;
        QTest::newRow("batch, failure") << Batch << false << "  ❌ error"
                                        << "  ❌ error" << failure << LogModel::RowKind::Failure;
        // Both emoji are present and the failure mark even comes first, yet the declared kind,
        // Success, decides the colour.
        QTest::newRow("batch, both markers") << Batch << false << "❌ one ✅ two"
                                             << "❌ one ✅ two" << success << LogModel::RowKind::Success;
        QTest::newRow("batch, a marker the page did not declare")
            << Batch << false << "✅ ยังไม่เสร็จ"
            << "✅ ยังไม่เสร็จ" << purple << LogModel::RowKind::Info;
        QTest::newRow("batch, info") << Batch << false << "📂 a.mp4"
                                     << "📂 a.mp4" << purple << LogModel::RowKind::Info;
        // The newline ends the tool's line and is not part of the row. A check mark in tool output
        // does not earn the success colour.
        QTest::newRow("batch, a tool's line with a marker") << Batch << true << "✅ tool\n"
                                                            << "✅ tool" << purple << LogModel::RowKind::Info;
        // The text after the carriage return replaces what stood before it, so "frame=1" is never
        // expected as a row.
        QTest::newRow("batch, progress") << Batch << true << "frame=1\rframe=2"
                                         << "frame=2" << purple << LogModel::RowKind::Info;
    }
    void rowsTakeThePalettesColours() {
        QFETCH(LogModel::Kind, palette);
        QFETCH(bool, fromTool);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(LogModel::RowKind, kind);
        LogModel lines(palette);
        LogScroll scroll;
        // Only append() is given the kind; for rows fed from the tool, the kind column has no
        // effect.
        if (fromTool)
            lines.feed(LogModel::Stream::Output, text, {});
        else
            lines.append(text, kind);
        QQuickWindow window;
        auto log = loadView(m_engine, window, QStringLiteral("components/LiveLog.qml"), {500, 300},
                            {{QStringLiteral("heading"), QStringLiteral("Live Status Log:")},
                             {QStringLiteral("lines"), QVariant::fromValue(&lines)},
                             {QStringLiteral("scroll"), QVariant::fromValue(&scroll)}});
        QVERIFY(log);
        auto* list = findItem(log.get(), QStringLiteral("logList"));
        QVERIFY(list);
        QQuickItem* row = nullptr;
        // The lambda returns null until a text item with exactly the expected text exists. The
        // macro evaluates the whole expression repeatedly, so once it passes, row holds the item
        // found.
        QTRY_VERIFY((row = [&]() -> QQuickItem* {
            for (auto* item : allItems(list))
                if (item->inherits("QQuickText") && item->property("text").toString() == shown)
                    return item;
            return nullptr;
        }()));
        QTEST(row->property("color").value<QColor>(), "colour");
    }

    void aLongLineWrapsInsideThePanel() {
        LogModel lines;
        LogScroll scroll;
        // 411 characters in a panel 500 pixels wide leave about 1.2 pixels each, so one line
        // cannot hold them. The run of x has no spaces, so wrapping at word ends alone would not
        // be enough.
        const QString longLine = QStringLiteral("[download] ") + QString(400, u'x');
        lines.append(longLine);
        QQuickWindow window;
        auto log = loadView(m_engine, window, QStringLiteral("components/LiveLog.qml"), {500, 300},
                            {{QStringLiteral("heading"), QStringLiteral("Live Terminal Log:")},
                             {QStringLiteral("lines"), QVariant::fromValue(&lines)},
                             {QStringLiteral("scroll"), QVariant::fromValue(&scroll)}});
        QVERIFY(log);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = findItem(log.get(), QStringLiteral("logList"));
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = [&]() -> QQuickItem* {
            for (auto* item : allItems(list))
                if (item->inherits("QQuickText") && item->property("text").toString() == longLine)
                    return item;
            return nullptr;
        }()));
        // The width alone could be kept by cutting the text off, so the line count must also show
        // that it wrapped.
        QVERIFY(row->width() <= list->width());
        QVERIFY(row->property("lineCount").toInt() > 1);
        // As plain text, a log line that happens to contain tags is shown as written and not taken
        // for markup.
        QCOMPARE(row->property("textFormat").toInt(), int(Qt::PlainText));
    }
};

// Written by hand because prepare() runs before the application object exists, a step for which
// QTEST_MAIN leaves no room. The result of qExec becomes the exit code, 0 when nothing failed.
int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    MainLayoutViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_layout_view.moc"
