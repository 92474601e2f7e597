#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace ruvanta {

// Asks the operating system to open a web page in the default browser.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the request was refused.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

} // namespace ruvanta
