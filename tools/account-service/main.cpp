// ruvanta-account-service: a local stand-in for the Quorvane account service,
// for the demo (plain HTTP on this computer) and for tests (HTTPS, scripted answers).

#include "account_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSslKey>
#include <QTextStream>

#include <stdexcept>

using namespace ruvanta::accounts;

namespace {

// The stream is created on the first call and lives until the program ends, so all callers share
// one buffer over stdout.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// Prints the message on stderr and hands back 2, so that main can stop with `return fail(...)` and
// each setup error it detects ends in the same exit status.
int fail(const QString& message) {
    err() << "ruvanta-account-service: " << message << Qt::endl;
    return 2;
}

// Writes to `error` only on failure and never clears it. Callers must pass in an empty string and
// test that string, not the result: an empty file also gives an empty array, but without an error.
QByteArray readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ruvanta-account-service"));

    // Supplies the defaults of the three demo options below, so those values are not repeated
    // here.
    const DemoAccount demo;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves POST /api/mobile/login like the Quorvane account service. Without --script it "
                       "accepts one demo "
                       "account; plain HTTP is served on loopback addresses only."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port; 0 takes a free one."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption certOption(QStringLiteral("tls-cert"),
                                        QStringLiteral("PEM certificate chain (server first): serve HTTPS."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("PEM private key of the certificate."),
                                       QStringLiteral("file"));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"), QStringLiteral("JSON file with an array of answers to play in order."),
        QStringLiteral("file"));
    const QCommandLineOption emailOption(QStringLiteral("demo-email"),
                                         QStringLiteral("E-mail of the demo account."),
                                         QStringLiteral("email"), demo.email);
    const QCommandLineOption passwordOption(QStringLiteral("demo-password"),
                                            QStringLiteral("Password of the demo account."),
                                            QStringLiteral("password"), demo.password);
    const QCommandLineOption nameOption(QStringLiteral("demo-name"), QStringLiteral("Name of the demo user."),
                                        QStringLiteral("name"), demo.name);
    parser.addOptions({listenOption, portOption, certOption, keyOption, scriptOption, emailOption,
                       passwordOption, nameOption});
    // Ends the process itself after --help or on an unknown option, so the code below sees only a
    // well-formed command line.
    parser.process(app);

    AccountService service;
    // The values fill the struct by position: email, password, name. An option that was not given
    // yields its default.
    service.setDemoAccount(
        {parser.value(emailOption), parser.value(passwordOption), parser.value(nameOption)});

    QString error;
    if (parser.isSet(certOption) != parser.isSet(keyOption))
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    if (parser.isSet(certOption)) {
        // `error` is shared by all the steps below; this works because each failure returns at
        // once, leaving it empty for the next step.
        const QByteArray chainPem = readFile(parser.value(certOption), &error);
        if (!error.isEmpty())
            return fail(error);
        const QByteArray keyPem = readFile(parser.value(keyOption), &error);
        if (!error.isEmpty())
            return fail(error);
        const QList<QSslCertificate> chain = QSslCertificate::fromData(chainPem, QSsl::Pem);
        // QSslKey has to be told the algorithm, so the key is tried as EC first and then as RSA. A
        // key that is neither, or that needs a passphrase, stays null and is refused below.
        QSslKey key(keyPem, QSsl::Ec);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Rsa);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("the certificate or the key could not be read"));
        // Comes before start(), which accepts a non-loopback address only when TLS is in use.
        service.useTls(chain, key);
    }
    if (parser.isSet(scriptOption)) {
        const QByteArray script = readFile(parser.value(scriptOption), &error);
        if (!error.isEmpty())
            return fail(error);
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(script, &parseError);
        // One test covers two cases: text that fails to parse gives a null document, and valid
        // JSON may still not be an array. A lone {"status": 401} is refused, while [{"status":
        // 401}] passes.
        if (!document.isArray())
            return fail(QStringLiteral("the script must be a JSON array of answers (%1)")
                            .arg(parseError.errorString()));
        try {
            service.setScript(document.array());
        } catch (const std::invalid_argument& invalid) {
            return fail(QString::fromStdString(invalid.what()));
        }
    }

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // "abc" and "-1" fail the conversion, but 65536 converts well and needs the range test: the
    // cast to quint16 below would turn it into 0, which means any free port.
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    // Parses a literal address and looks up no names, so "localhost" gives a null address.
    const QHostAddress address(parser.value(listenOption));
    if (address.isNull())
        return fail(QStringLiteral("--listen must be an IP address"));
    if (!service.start(address, quint16(port), &error))
        return fail(error);

    // Requests are logged without their bodies, and none is kept: bodies hold passwords.
    QObject::connect(&service, &AccountService::answered, &service,
                     [](int status, const QByteArray& requestLine) {
                         out() << (requestLine.isEmpty() ? QByteArray("(unreadable request)") : requestLine)
                               << " -> " << status << Qt::endl;
                     });
    // Printed after start() because with port 0 the real port is known only once the service
    // listens. Qt::endl flushes, so a program reading this through a pipe gets the line at once.
    out() << "listening on " << service.baseUrl().toString() << Qt::endl;
    // Connections are handled from this event loop, so connecting the log handler after start()
    // misses no answer.
    return QCoreApplication::exec();
}
