#pragma once

#include "fake_credential_store.h"
#include "registry/app_services.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QList>
#include <QStringList>
#include <QUrl>

#include <utility>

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

// Records each notification instead of showing it.
class FakeNotifier : public DesktopNotifier {
public:
    void notify(const QString& title, const QString& text) override { shown.append({title, text}); }
    QList<std::pair<QString, QString>> shown; // (title, text), in order
};

// Keeps what was copied.
class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override { copied.append(text); }
    QStringList copied;
};

// A wall clock that shows the time the test set.
class FakeClock : public Clock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 1700000000123;
};

// Answers each dialog with what the test queued (nothing: cancelled) and
// records how it was asked.
class FakeFileDialogs : public FileDialogs {
public:
    struct Call {
        QString kind; // "openFile", "openFiles", "chooseFolder" or "saveFile"
        std::optional<FileFilter> filter;
        QString suggestedName;
    };

    QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter> filter) override {
        calls.append({QStringLiteral("openFile"), filter, {}});
        co_await stayOpen();
        co_return takeOne();
    }
    QCoro::Task<QStringList> openFiles(std::optional<FileFilter> filter) override {
        calls.append({QStringLiteral("openFiles"), filter, {}});
        co_await stayOpen();
        co_return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> chooseFolder() override {
        calls.append({QStringLiteral("chooseFolder"), std::nullopt, {}});
        co_await stayOpen();
        co_return takeOne();
    }
    QCoro::Task<std::optional<QString>> saveFile(FileFilter filter, QString suggestedName) override {
        calls.append({QStringLiteral("saveFile"), filter, suggestedName});
        co_await stayOpen();
        co_return takeOne();
    }

    // One entry per dialog, in order; an empty list is a cancelled dialog.
    QList<QStringList> answers;
    QList<Call> calls;
    // How long a dialog stays open before it answers, as a person takes.
    int openMs = 0;
    // What the platform's dialog fails with, once it has been open; nothing: it answers.
    std::optional<QString> failure;

private:
    QCoro::Task<> stayOpen() {
        if (openMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(openMs);
            co_await timer;
        }
        if (failure)
            throw AppError(*failure);
    }

    std::optional<QString> takeOne() {
        const QStringList answer = answers.isEmpty() ? QStringList() : answers.takeFirst();
        if (answer.isEmpty())
            return std::nullopt;
        return answer.first();
    }
};

// Gives the draws the test queued, in order, then 0.5; counts every draw.
class FakeRandom : public Random {
public:
    double uniform() override {
        ++drawn;
        return draws.isEmpty() ? 0.5 : draws.takeFirst();
    }
    QList<double> draws;
    int drawn = 0;
};

// Sets PATH for as long as it lives, then puts the earlier value back.
class ScopedPath {
public:
    explicit ScopedPath(const QByteArray& value)
        : m_saved(qgetenv("PATH")) {
        qputenv("PATH", value);
    }
    ~ScopedPath() { qputenv("PATH", m_saved); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    QByteArray m_saved;
};

// Registers fakes for every service the screens use and drops them again at
// the end of the test. The engine finds `docker` through PATH alone, so a real
// engine on the machine never answers in place of the fake one. No account
// client is registered: LocalAccountService brings a real one.
class TestServices {
public:
    TestServices();
    ~TestServices();

    // Registers an engine that searches `folders` after PATH, as the real one
    // searches the engine's installation folders.
    // `host`: whose rules the engine follows (a Windows engine refuses a network share).
    void useEngineFolders(const QStringList& folders, HostKind host = currentHost());
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    FakeUrlLauncher* urlLauncher;
    FakeFileDialogs* fileDialogs;
    Preferences* preferences; // a real store in a temporary file
    FakeCredentialStore* credentialStore;
    SnackBar* snackBar;
    Navigator* navigator;
    ContainerEngine* engine;
    JobList* jobs;
    FakeClock* clock;
    FakeRandom* random;
    FakeNotifier* notifier;
    FakeClipboard* clipboard;
    // Every change to the preferences and the credential store, in order
    // across both: "bool isLoggedIn=true", "secret token=abc", "clear", ...
    QStringList storeJournal;

private:
    QTemporaryDir m_dir;
};

} // namespace ruvanta::testing
