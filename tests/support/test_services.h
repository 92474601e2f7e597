#pragma once

#include "fake_credential_store.h"
#include "services/app_services.h"

#include <QTemporaryDir>

#include <QList>
#include <QUrl>

namespace ruvanta::testing {

class FakeUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(QUrl url) override {
        launched.append(url);
        co_return accepts;
    }
    bool accepts = true;
    QList<QUrl> launched;
};

// Registers fakes for every service the screens use and drops them again at
// the end of the test. The engine finds `docker` through PATH alone, so a real
// engine on the machine never answers in place of the fake one.
class TestServices {
public:
    TestServices();
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    FakeUrlLauncher* urlLauncher;
    Preferences* preferences; // a real store in a temporary file
    FakeCredentialStore* credentialStore;
    SnackBar* snackBar;
    Navigator* navigator;
    ContainerEngine* engine;

private:
    QTemporaryDir m_dir;
};

} // namespace ruvanta::testing
