#include "test_services.h"

#include "journaling_preferences.h"
#include "settings_preferences.h"

namespace ruvanta::testing {

TestServices::TestServices() {
    AppServices& s = services();
    s.reset();
    auto dialogs = std::make_unique<FakeFileDialogs>();
    fileDialogs = dialogs.get();
    s.fileDialogs.set(std::move(dialogs));
    auto launcher = std::make_unique<FakeUrlLauncher>();
    urlLauncher = launcher.get();
    s.urlLauncher.set(std::move(launcher));
    auto store = std::make_unique<JournalingPreferences>(
        std::make_unique<SettingsPreferences>(m_dir.filePath(QStringLiteral("preferences.ini"))),
        &storeJournal);
    preferences = store.get();
    s.preferences.set(std::move(store));
    auto credentials = std::make_unique<FakeCredentialStore>(&storeJournal);
    credentialStore = credentials.get();
    s.credentialStore.set(std::move(credentials));
    auto bar = std::make_unique<SnackBar>();
    snackBar = bar.get();
    s.snackBar.set(std::move(bar));
    auto nav = std::make_unique<Navigator>();
    navigator = nav.get();
    s.navigator.set(std::move(nav));
    auto containerEngine = std::make_unique<ContainerEngine>(currentHost(), QStringList{});
    engine = containerEngine.get();
    s.engine.set(std::move(containerEngine));
    auto jobList = std::make_unique<JobList>();
    jobs = jobList.get();
    s.jobs.set(std::move(jobList));
    auto fakeClock = std::make_unique<FakeClock>();
    clock = fakeClock.get();
    s.clock.set(std::move(fakeClock));
    auto draws = std::make_unique<FakeRandom>();
    random = draws.get();
    s.random.set(std::move(draws));
    auto notices = std::make_unique<FakeNotifier>();
    notifier = notices.get();
    s.notifier.set(std::move(notices));
    auto copies = std::make_unique<FakeClipboard>();
    clipboard = copies.get();
    s.clipboard.set(std::move(copies));
}

void TestServices::useEngineFolders(const QStringList& folders, HostKind host) {
    auto containerEngine = std::make_unique<ContainerEngine>(host, folders);
    engine = containerEngine.get();
    services().engine.set(std::move(containerEngine));
}

TestServices::~TestServices() {
    services().reset();
}

} // namespace ruvanta::testing
