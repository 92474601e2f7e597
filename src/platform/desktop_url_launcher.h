/*
 * Declares the UrlLauncher that opens URLs through the desktop's own handler.
 */
#pragma once

#include "services/url_launcher.h"

namespace ruvanta {

class DesktopUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(QUrl url) override;
};

} // namespace ruvanta
