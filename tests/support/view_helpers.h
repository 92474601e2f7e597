#pragma once

#include "ruvanta_app.h"
#include "screens/main_layout_state.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace ruvanta::testing {

// Whether the item and every ancestor are visible.
inline bool isShown(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    return true;
}

// Every item below `root` in the visual tree (Repeater rows, control
// backgrounds and Loader pages included, whoever owns them as objects).
inline QList<QQuickItem*> allItems(QQuickItem* root) {
    QList<QQuickItem*> items;
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        items.append(child);
        items.append(allItems(child));
    }
    return items;
}

// The texts of every shown text item below `root`.
inline QStringList shownTexts(QQuickItem* root) {
    QStringList texts;
    const auto items = allItems(root);
    for (QQuickItem* item : items) {
        if (!item->inherits("QQuickText") || !isShown(item))
            continue;
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// Icons (MaterialIcon items) drawn as their name spelled out instead of one
// glyph: what a missing icon font looks like.
inline QStringList spelledOutIcons(QQuickItem* root) {
    QStringList spelledOut;
    for (QQuickItem* item : allItems(root)) {
        const QString name = item->property("name").toString();
        if (!item->inherits("QQuickText") || name.isEmpty() || !item->property("size").isValid())
            continue;
        if (item->implicitWidth() > item->property("size").toReal() * 1.5)
            spelledOut.append(name);
    }
    return spelledOut;
}

// What a screen reader announces for the item.
inline QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A drop-down as a screen reader hears it, "label: chosen item", before and
// after `key` (Up or Down) chooses a neighbouring item.
inline void checkDropDownName(QQuickItem* dropDown, const QString& label, const QString& before, Qt::Key key,
                              const QString& after) {
    QVERIFY(dropDown);
    QCOMPARE(accessibleName(dropDown), label + QStringLiteral(": ") + before);
    dropDown->forceActiveFocus();
    QVERIFY(dropDown->hasActiveFocus());
    QTest::keyClick(dropDown->window(), key);
    QTRY_COMPARE(accessibleName(dropDown), label + QStringLiteral(": ") + after);
}

inline QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : allItems(root))
        if (item->objectName() == objectName)
            return item;
    return nullptr;
}

// Types text into the window's focused item, one key press per character.
// QTest::keyClicks takes only widgets, and only ASCII has key codes.
inline void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        const Qt::Key key =
            c.unicode() < 0x80 ? Qt::Key(QTest::asciiToKey(char(c.unicode()))) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
    }
}

// The rail's button of the destination that shows `page` (a state's pageId).
inline QString destinationOf(QStringView page) {
    return QStringLiteral("destination") + QString::number(MainLayoutState::indexOf(page));
}

// The page that the main layout shows now.
inline QQuickItem* currentPage(QQuickItem* layout) {
    return layout->property("currentPage").value<QQuickItem*>();
}

// The state a tool page created for itself.
template <class State> State* stateOf(QQuickItem* page) {
    return page ? page->property("screenState").value<State*>() : nullptr;
}

inline void click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

} // namespace ruvanta::testing

namespace ruvanta::testing {

// Saves what the window shows when RUVANTA_SCREENSHOT_DIR names a folder:
// for looking at, never for asserting.
inline void saveScreenshot(QQuickWindow* window, const QString& name) {
    const QString folder = qEnvironmentVariable("RUVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(400); // let transitions settle: the picture should show the steady state
    window->grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace ruvanta::testing

namespace ruvanta::testing {

// Creates one view of the Ruvanta module (e.g. "SplashScreen.qml") in a shown
// window of the given size; empty, with the errors printed, when it fails.
inline std::unique_ptr<QQuickItem> loadView(QQmlEngine& engine, QQuickWindow& window, const QString& file,
                                            QSize size = {1000, 700}, const QVariantMap& properties = {}) {
    RuvantaApp::prepareFonts(); // exactly as the application does
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ruvanta/") + file));
    std::unique_ptr<QQuickItem> item(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!item) {
        qWarning() << component.errors();
        return item;
    }
    window.resize(size);
    item->setParentItem(window.contentItem());
    item->setSize(size);
    window.show();
    return item;
}

// The main layout with the destination of `page` (a state's pageId) shown.
inline std::unique_ptr<QQuickItem> openPage(QQmlEngine& engine, QQuickWindow& window, QStringView page) {
    auto layout = loadView(engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
    if (layout)
        click(findItem(layout.get(), destinationOf(page)));
    return layout;
}

} // namespace ruvanta::testing
