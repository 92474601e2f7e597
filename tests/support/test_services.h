#pragma once

#include "fake_credential_store.h"
#include "registry/app_services.h"

#include <QTemporaryDir>

#include <QList>
#include <QStringList>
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
// engine on the machine never answers in place of the fake one. No account
// client is registered: LocalAccountService brings a real one.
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
    // Every change to the preferences and the credential store, in order
    // across both: "bool isLoggedIn=true", "secret token=abc", "clear", ...
    QStringList storeJournal;

private:
    QTemporaryDir m_dir;
};

} // namespace ruvanta::testing
