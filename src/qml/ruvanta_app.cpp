#include "ruvanta_app.h"

#include "fonts.h"

#include "engine/container_engine.h"
#include "engine/job_list.h"
#include "registry/app_services.h"
#include "services/navigator.h"
#include "services/snack_bar.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QTextLayout>
#include <QUrl>

namespace ruvanta {

void RuvantaApp::prepare() {
    QCoreApplication::setApplicationName(QString::fromLatin1(title));
    QCoreApplication::setOrganizationName(QString::fromLatin1(title));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The one theme is dark whatever the operating system says.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
}

namespace {

// Naming a Thai family next to the Latin one spares the font system a search
// for a Thai fallback on the first frame.
void useThaiCapableFont() {
    QFont font = QGuiApplication::font();
#ifdef Q_OS_WIN
    font.setFamilies(Fonts::withThaiFallbacks(QStringLiteral("Segoe UI")));
#else
    font.setFamilies(Fonts::withThaiFallbacks(QStringLiteral("Noto Sans")));
#endif
    QGuiApplication::setFont(font);
}

// Registered before any QML loads: a font added while text is already laid
// out makes every text item lay itself out again.
void registerIconFont() {
    static const bool registered = QFontDatabase::addApplicationFont(QStringLiteral(
                                       ":/qt/qml/Ruvanta/fonts/MaterialIcons-Regular.ttf")) >= 0;
    if (!registered)
        qWarning("The Material icon font could not be loaded; icons will show as words.");
}

// Lays out a line of Thai once: the first Thai text loads the Thai font and,
// where Qt breaks Thai lines with libthai, its word dictionary.
void readyThaiText() {
    QTextLayout layout(QStringLiteral("กำลังตรวจสอบ"), QGuiApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

void RuvantaApp::prepareFonts() {
    useThaiCapableFont();
    registerIconFont();
}

bool RuvantaApp::load(QQmlApplicationEngine& engine) {
    AppServices& s = services();
    if (!s.engine.isSet())
        s.engine.set(std::make_unique<ContainerEngine>());
    if (!s.jobs.isSet())
        s.jobs.set(std::make_unique<JobList>());
    if (!s.snackBar.isSet())
        s.snackBar.set(std::make_unique<SnackBar>());
    if (!s.navigator.isSet())
        s.navigator.set(std::make_unique<Navigator>());
    if (!s.clock.isSet())
        s.clock.set(std::make_unique<SystemClock>());
    if (!s.random.isSet())
        s.random.set(std::make_unique<SystemRandom>());

    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QUrl root(QStringLiteral("qrc:/qt/qml/Ruvanta/RuvantaApp.qml"));
    // The type loader reads the QML and its imports on a thread of its own;
    // meanwhile this thread readies what the first frame's text needs.
    QQmlComponent types(&engine, root, QQmlComponent::Asynchronous);
    prepareFonts();
    readyThaiText();
    if (types.isLoading()) {
        QEventLoop loop;
        QObject::connect(&types, &QQmlComponent::statusChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }

    engine.setInitialProperties({
        {QStringLiteral("navigator"), QVariant::fromValue(&s.navigator.get())},
        {QStringLiteral("snackBar"), QVariant::fromValue(&s.snackBar.get())},
        {QStringLiteral("jobs"), QVariant::fromValue(&s.jobs.get())},
    });
    engine.load(root); // the types are loaded: this only builds the window
    return !engine.rootObjects().isEmpty();
}

} // namespace ruvanta
