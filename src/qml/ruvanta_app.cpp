#include "ruvanta_app.h"

#include "services/app_services.h"
#include "services/navigator.h"
#include "services/snack_bar.h"
#include "tools/container_engine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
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

bool RuvantaApp::load(QQmlApplicationEngine& engine) {
    AppServices& s = services();
    if (!s.engine.isSet())
        s.engine.set(std::make_unique<ContainerEngine>());
    if (!s.snackBar.isSet())
        s.snackBar.set(std::make_unique<SnackBar>());
    if (!s.navigator.isSet())
        s.navigator.set(std::make_unique<Navigator>());

    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({
        {QStringLiteral("navigator"), QVariant::fromValue(&s.navigator.get())},
        {QStringLiteral("snackBar"), QVariant::fromValue(&s.snackBar.get())},
    });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Ruvanta/RuvantaApp.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace ruvanta
