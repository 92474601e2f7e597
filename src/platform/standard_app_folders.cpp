/*
 * Asks QStandardPaths afresh on each call and keeps no copy of the answers, so a folder moved
 * while the application runs shows up in the next call.
 */
#include "standard_app_folders.h"

#include "services/app_error.h"

#include <QStandardPaths>

namespace ruvanta {

StandardAppFolders::StandardAppFolders() {
    // Checked once, at construction. The other locations are not checked, so their getters can
    // still return an empty string.
    if (QStandardPaths::writableLocation(QStandardPaths::TempLocation).isEmpty())
        throw AppException(QStringLiteral("the platform names no folder for temporary files"));
}

QString StandardAppFolders::documents() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
QString StandardAppFolders::downloads() const {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}
QString StandardAppFolders::temporary() const {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}
QString StandardAppFolders::applicationData() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace ruvanta
