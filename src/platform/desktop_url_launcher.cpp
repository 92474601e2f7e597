/*
 * Passes a URL to QDesktopServices and returns its answer, without suspending.
 */
#include "desktop_url_launcher.h"

#include <QDesktopServices>

namespace ruvanta {

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url) {
    co_return QDesktopServices::openUrl(url);
}

} // namespace ruvanta
