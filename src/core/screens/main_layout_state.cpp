#include "main_layout_state.h"

#include "registry/app_services.h"
#include "screens/announce_url_field.h"
#include "screens/batch_screen_state.h"
#include "screens/converter_screen_state.h"
#include "screens/poster_screen_state.h"
#include "screens/thumbnail_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "screens/upload_kit_screen_state.h"
#include "screens/ytd_screen_state.h"
#include "services/account_keys.h"

#include <QPointer>
#include <QVariantMap>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

MainLayoutState::MainLayoutState(QObject* parent)
    : QObject(parent) {
    if (services().jobs.isSet())
        connect(&services().jobs.get(), &JobList::jobEnded, this, &MainLayoutState::tellEnded);
}

JobList* MainLayoutState::jobs() const {
    return services().jobs.isSet() ? &services().jobs.get() : nullptr;
}

void MainLayoutState::setWindowActive(bool active) {
    if (active != m_fields.windowActive)
        setState([active](Fields& f) { f.windowActive = active; });
}

MainLayoutState::Notice MainLayoutState::noticeOf(const Job& job) {
    QString outcome;
    switch (job.state()) {
    case Job::State::Done:
        outcome = u"✅ "_s + job.tool() + u" เสร็จแล้ว"_s;
        break;
    case Job::State::DoneWithErrors:
        outcome = u"⚠️ "_s + job.tool() + u" เสร็จแต่มีบางรายการผิดพลาด"_s;
        break;
    case Job::State::Failed:
        outcome = u"❌ "_s + job.tool() + u" ล้มเหลว"_s;
        break;
    case Job::State::Stopped:
        outcome = u"⏹ "_s + job.tool() + u" หยุดแล้ว"_s;
        break;
    case Job::State::Running:
        break;
    }
    return {outcome, job.input() + u" · ใช้เวลา "_s + job.durationText()};
}

void MainLayoutState::tellEnded(Job* job) {
    const bool pageShown = pages()[m_fields.selectedIndex].page == job->page();
    if ((m_fields.windowActive && pageShown) || !services().notifier.isSet())
        return;
    const Notice notice = noticeOf(*job);
    services().notifier.get().notify(notice.title, notice.text);
}

const QList<PageDescription>& MainLayoutState::pages() {
    // A page is one row here: the rail, the view loaded and the tests all follow it.
    static const QList<PageDescription> destinations{
        {u"download"_s, u"YTD Proxy"_s, YtdScreenState::pageId.toString()},
        {u"image"_s, u"Thumbnails"_s, ThumbnailScreenState::pageId.toString()},
        {u"share"_s, u"mktorrent"_s, TorrentScreenState::pageId.toString()},
        {u"palette"_s, u"Poster"_s, PosterScreenState::pageId.toString()},
        {u"rocket_launch"_s, u"Auto Batch"_s, BatchScreenState::pageId.toString()},
        {u"autorenew"_s, u"Converter"_s, ConverterScreenState::pageId.toString()},
        {u"inventory_2"_s, u"Upload Kit"_s, UploadKitScreenState::pageId.toString()},
    };
    return destinations;
}

int MainLayoutState::indexOf(QStringView page) {
    const auto& all = pages();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].page == page)
            return int(i);
    return -1;
}

QVariantList MainLayoutState::pagesForView() const {
    QVariantList list;
    for (const auto& page : pages())
        list.append(QVariantMap{{QStringLiteral("icon"), page.icon},
                                {QStringLiteral("label"), page.label},
                                {QStringLiteral("page"), page.page}});
    return list;
}

void MainLayoutState::select(int index) {
    if (index == m_fields.selectedIndex || index < 0 || index >= pages().size())
        return;
    setState([index](Fields& f) { f.selectedIndex = index; });
}

QCoro::Task<> MainLayoutState::_loadUserData() {
    try {
        const std::optional<QString> stored =
            services().preferences.get().string(QString(accountKeys::username));
        setState([&stored](Fields& f) { f.userName = stored.value_or(u"Guest"_s); });
    } catch (const std::exception&) {
        // No store to read: the rail keeps showing "User".
    }
    co_return;
}

QCoro::Task<> MainLayoutState::_logout() {
    QPointer<MainLayoutState> self = this;
    // Leaving takes the user's runs along: no container goes on without them.
    services().stopEveryRun();
    // Whoever logs in next sees none of these jobs (addresses, names, logs).
    if (services().jobs.isSet())
        services().jobs.get().clear();
    QString failure;
    try {
        services().preferences.get().clear();
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // The token, the default announce URL (it holds the tracker passkey) and
    // the torrent client's password are the secrets in the credential store;
    // the client's setup went with the preferences, so the next user sets up their own.
    const QStringList secrets{QString(accountKeys::token), QString(announce::savedAnnounceUrlKey),
                              seed::passwordKey.toString()};
    for (const QString& key : secrets) {
        try {
            co_await services().credentialStore.get().remove(key);
        } catch (const std::exception& error) {
            if (failure.isEmpty())
                failure = describeError(error);
        }
    }
    if (!self)
        co_return;
    // Logging out always leads back to the login screen; a part of the stored
    // data that could not be removed is said, not hidden.
    if (!failure.isEmpty())
        services().snackBar.get().showError(u"ล้างข้อมูลการเข้าสู่ระบบไม่ครบ: "_s + failure);
    services().navigator.get().replace(Navigator::Screen::Login);
}

} // namespace ruvanta
