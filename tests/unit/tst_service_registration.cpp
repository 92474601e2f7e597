#include "platform_services.h"
#include "registry/app_services.h"
#include "seed/web_torrent_client.h"

#include <QRegularExpression>
#include <QTest>

using namespace ruvanta;

namespace {
class NullLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(QUrl) override { co_return false; }
};
} // namespace

class ServiceRegistrationTest : public QObject {
    Q_OBJECT
private slots:
    void aFailingRegistrationIsReportedAndTheRestGoOn() {
        AppServices target;
        QStringList order;
        const std::vector<ServiceRegistration> registrations{
            {QStringLiteral("file dialogs"), [&](AppServices&) { order << QStringLiteral("dialogs"); }},
            {QStringLiteral("application folders"),
             [&](AppServices&) {
                 order << QStringLiteral("folders");
                 throw AppError(QStringLiteral("no home folder"));
             }},
            {QStringLiteral("preferences store"),
             [&](AppServices&) { order << QStringLiteral("preferences"); }},
            {QStringLiteral("URL launcher"),
             [&](AppServices& s) {
                 order << QStringLiteral("launcher");
                 s.urlLauncher.set(std::make_unique<NullLauncher>());
             }},
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "application folders.*no home folder.*may not work "
                                               "as expected")));
        QCOMPARE(registerServices(target, registrations), 1);
        QCOMPARE(order, (QStringList{"dialogs", "folders", "preferences", "launcher"}));
        QVERIFY(target.urlLauncher.isSet());
    }

    void thePlatformServicesComeInTheirFixedOrder() {
        QStringList names;
        for (const auto& registration : platformServiceRegistrations())
            names << registration.name;
        QCOMPARE(names, (QStringList{"file dialogs", "application folders", "preferences store",
                                     "URL launcher", "desktop notifications", "clipboard"}));
    }

    // The shipped application hands torrents over: the real client is among them.
    void theTorrentClientComesWithTheAccountServices() {
        QStringList names;
        for (const auto& registration : accountServiceRegistrations())
            names << registration.name;
        QCOMPARE(names, (QStringList{"credential store", "account client", "torrent client"}));
        AppServices target;
        QCOMPARE(registerServices(target, {accountServiceRegistrations().back()}), 0);
        QVERIFY(dynamic_cast<seed::WebTorrentClient*>(&target.torrentClient.get()));
    }

    void aMissingServiceFailsAtItsOwnCallWithItsName() {
        AppServices target;
        try {
            target.appFolders.get();
            QFAIL("a missing service must throw");
        } catch (const AppError& error) {
            QVERIFY2(error.description().contains(QStringLiteral("Application folders")),
                     qPrintable(error.description()));
        }
    }
};

QTEST_GUILESS_MAIN(ServiceRegistrationTest)
#include "tst_service_registration.moc"
