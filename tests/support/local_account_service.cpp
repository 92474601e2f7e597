/*
 * Runs an account service inside the test process and steers the application to it. The
 * constructor sets up TLS if asked, starts the server, publishes its address in the override
 * variable and then registers a network client. The destructor puts the variable back as it was.
 * Setup failures end the process through qFatal, so a constructed object has a listening server.
 */
#include "local_account_service.h"

#include "network_account_client.h"
#include "registry/app_services.h"
#include "services/account_address.h"

#include <QFile>
#include <QSslKey>

#ifndef RUVANTA_TEST_CERTIFICATES
#error "RUVANTA_TEST_CERTIFICATES must name the folder of the test certificates (may be empty)"
#endif

namespace ruvanta::testing {

namespace {

QString certificateFile(const char* name) {
    return QStringLiteral(RUVANTA_TEST_CERTIFICATES "/") + QLatin1String(name);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

// Looks only for server.key; the other certificate files are expected beside it, and a missing
// ca.pem or server.key ends the test in readAll.
bool LocalAccountService::haveTestCertificates() {
    return !QStringLiteral(RUVANTA_TEST_CERTIFICATES).isEmpty() &&
           QFile::exists(certificateFile("server.key"));
}

QSslCertificate LocalAccountService::testAuthority() {
    return QSslCertificate(readAll(certificateFile("ca.pem")), QSsl::Pem);
}

LocalAccountService::LocalAccountService()
    : LocalAccountService(Options{}) {}

LocalAccountService::LocalAccountService(Options options)
    : m_savedUrl(qgetenv(AccountAddress::overrideVariable))
    , m_hadUrl(qEnvironmentVariableIsSet(AccountAddress::overrideVariable)) {
    NetworkAccountClient::Options clientOptions;
    clientOptions.limit = options.clientLimit;
    if (options.tls) {
        if (!haveTestCertificates())
            qFatal("no test certificates: check haveTestCertificates() first");
        // The key is read as an elliptic-curve one, so the test certificates must be made with
        // such a key.
        server.useTls(QSslCertificate::fromPath(certificateFile("server.pem")),
                      QSslKey(readAll(certificateFile("server.key")), QSsl::Ec));
        // Left out, the client gets no extra authority, which lets a test see how it treats a
        // certificate it has no reason to trust.
        if (options.clientTrustsTestAuthority)
            clientOptions.trustedAuthorities = QList<QSslCertificate>{testAuthority()};
    }
    server.setKeepsRequests(true); // the tests check what the client sent
    QString error;
    // Port 0 lets the system choose, so the base URL is known only after the start.
    if (!server.start(options.address, 0, &error))
        qFatal("the account service cannot listen: %s", qPrintable(error));
    baseUrl = server.baseUrl();
    qputenv(AccountAddress::overrideVariable, baseUrl.toString().toUtf8());
    services().accountClient.set(std::make_unique<NetworkAccountClient>(clientOptions));
}

LocalAccountService::~LocalAccountService() {
    if (m_hadUrl)
        qputenv(AccountAddress::overrideVariable, m_savedUrl);
    else
        qunsetenv(AccountAddress::overrideVariable);
}

} // namespace ruvanta::testing
