/*
 * Links in the static QML plugin and hands control to runRuvanta, whose result becomes the exit
 * code.
 */
#include "ruvanta_main.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

int main(int argc, char* argv[]) {
    return ruvanta::runRuvanta(argc, argv);
}
