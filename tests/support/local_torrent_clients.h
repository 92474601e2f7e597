/*
 * Runs a client program as a child process and polls its web port until a TCP connection succeeds.
 * The first start() picks the ports and, for qBittorrent, writes a settings file; later starts
 * reuse them, so the address stays the same across stop() and start(). Transmission gets its ports
 * and login on the command line instead. Output of each run goes to one log file in the temporary
 * folder, whose tail explains a failed start.
 */
#pragma once

// Real torrent clients (qbittorrent-nox, transmission-daemon) on the loopback
// address, each with a throwaway profile, a free port and known credentials,
// stopped when they go. For the end-to-end tests and the benchmark.

#include "seed/torrent_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPasswordDigestor>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace ruvanta::testing {

// A port nothing listens on now.
inline quint16 freePort() {
    // Port 0 makes the system pick one, and the server's destructor gives it up on return so that
    // the client can bind it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// qBittorrent's stored form of a Web UI password (4.2 and later):
// PBKDF2-HMAC-SHA512, 100,000 rounds, a 16-byte salt, both in base64.
inline QByteArray qbittorrentPasswordHash(const QString& password) {
    // Four 32-bit numbers fill the 16 bytes exactly; changing the salt's size means changing the
    // count too.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha512, password.toUtf8(), salt, 100000, 64);
    // QSettings writes a byte array as @ByteArray(...). Inside stand the salt, 24 characters in
    // base64, a colon, and the 64-byte key, 88 characters.
    return "@ByteArray(" + salt.toBase64() + ':' + key.toBase64() + ')';
}

// One client process with its profile. Call start() before address() or setup(), since the port is
// 0 until then.
class LocalTorrentClient {
public:
    LocalTorrentClient(seed::ClientKind kind, QString user, QString password)
        : m_kind(kind)
        , m_user(std::move(user))
        , m_password(std::move(password)) {}
    // Stopping here, before the members go, ends the client while its profile folder still exists.
    ~LocalTorrentClient() { stop(); }
    LocalTorrentClient(const LocalTorrentClient&) = delete;
    LocalTorrentClient& operator=(const LocalTorrentClient&) = delete;

    // Why this kind cannot run here (its program is not installed), or nothing.
    static std::optional<QString> whyMissing(seed::ClientKind kind) {
        const QString program = programOf(kind);
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + QStringLiteral(" is not installed; scripts/test installs it");
        return std::nullopt;
    }

    // Starts the client (again, on the same profile and port, after stop());
    // empty when it answers, otherwise why not.
    QString start() {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // Port 0 marks a client that was never started. Both ports and the profile are made once
        // and kept for restarts.
        if (m_port == 0) {
            m_port = freePort();
            m_peerPort = freePort();
            writeProfile();
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the output of earlier runs, and the merged channels bring error output
        // into the same file.
        m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("client.log")), QIODevice::Append);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With HOME in the temporary folder, files the client looks up under the home folder stay
        // away from the user's own.
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        m_process->setProcessEnvironment(environment);
        if (m_kind == seed::ClientKind::QBittorrent) {
            m_process->start(programOf(m_kind), {QStringLiteral("--profile=") + m_dir.path(),
                                                 QStringLiteral("--webui-port=") + QString::number(m_port)});
        } else {
            // -f keeps the daemon in the foreground; otherwise it would detach and stop() would
            // have no process to end. -t demands the login given by -u and -v, -a and -r keep the
            // control port to loopback, and -M, -O and -Y turn off port mapping, DHT and local
            // peer discovery.
            m_process->start(programOf(m_kind), {QStringLiteral("-f"),
                                                 QStringLiteral("--config-dir"),
                                                 m_dir.filePath(QStringLiteral("tr")),
                                                 QStringLiteral("-p"),
                                                 QString::number(m_port),
                                                 QStringLiteral("-P"),
                                                 QString::number(m_peerPort),
                                                 QStringLiteral("-t"),
                                                 QStringLiteral("-u"),
                                                 m_user,
                                                 QStringLiteral("-v"),
                                                 m_password,
                                                 QStringLiteral("-a"),
                                                 QStringLiteral("127.0.0.1"),
                                                 QStringLiteral("-r"),
                                                 QStringLiteral("127.0.0.1"),
                                                 QStringLiteral("-w"),
                                                 m_dir.filePath(QStringLiteral("downloads")),
                                                 QStringLiteral("-M"),
                                                 QStringLiteral("-O"),
                                                 QStringLiteral("-Y")});
        }
        // This tells only that the process exists; its web port opens later, hence the polling
        // below.
        if (!m_process->waitForStarted(10000))
            return programOf(m_kind) + QStringLiteral(" did not start: ") + m_process->errorString();
        QElapsedTimer clock;
        clock.start();
        // Each round waits up to 200 ms for a connection and then rests 50 ms. A connection is
        // enough; no login is tried, so wrong credentials do not show here.
        while (clock.elapsed() < 20000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return {};
            if (m_process->state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        return programOf(m_kind) + QStringLiteral(" does not answer on port ") + QString::number(m_port) +
               QStringLiteral(": ") + log();
    }

    // Does nothing when the client never started or has ended, so it may be called repeatedly.
    // terminate() gives the client ten seconds to shut down by itself before it is killed. The
    // profile and ports stay for the next start().
    void stop() {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_port); }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    seed::ClientKind kind() const { return m_kind; }
    QString log() const {
        QFile file(m_dir.filePath(QStringLiteral("client.log")));
        // Only the last 3000 bytes, to keep failure messages short; empty when the file cannot be
        // opened.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(3000)) : QString();
    }

    // A setup that reaches this client.
    seed::ClientSetup setup() const {
        // The password is not part of the setup; callers take it from password() and pass it
        // separately.
        seed::ClientSetup setup;
        setup.kind = m_kind;
        setup.address = address();
        setup.userName = m_user;
        return setup;
    }

private:
    static QString programOf(seed::ClientKind kind) {
        return kind == seed::ClientKind::QBittorrent ? QStringLiteral("qbittorrent-nox")
                                                     : QStringLiteral("transmission-daemon");
    }

    void writeProfile() {
        if (m_kind != seed::ClientKind::QBittorrent)
            return;
        // qBittorrent looks for its settings in qBittorrent/config under the folder given by
        // --profile, so this path must match that option.
        const QString folder = m_dir.filePath(QStringLiteral("qBittorrent/config"));
        QDir().mkpath(folder);
        QFile config(folder + QStringLiteral("/qBittorrent.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        const QByteArray port = QByteArray::number(m_port), peerPort = QByteArray::number(m_peerPort);
        // The accepted legal notice spares the first run a question at the console that nobody
        // would answer. DHT, LSD and PeX are off so that the client does not look for peers
        // through them. LocalHostAuth=true asks for the login even from loopback, where the tests
        // connect from; with false, any password would do.
        config.write("[LegalNotice]\nAccepted=true\n\n"
                     "[BitTorrent]\nSession\\Port=" +
                     peerPort +
                     "\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\nSession\\PeXEnabled=false\n"
                     "Session\\DefaultSavePath=" +
                     m_dir.filePath(QStringLiteral("downloads")).toUtf8() +
                     "\n\n[Preferences]\nConnection\\PortRangeMin=" + peerPort +
                     "\nConnection\\UPnP=false\nWebUI\\Address=127.0.0.1\nWebUI\\Port=" + port +
                     "\nWebUI\\Username=" + m_user.toUtf8() + "\nWebUI\\Password_PBKDF2=\"" +
                     qbittorrentPasswordHash(m_password) + "\"\nWebUI\\LocalHostAuth=true\n");
    }

    seed::ClientKind m_kind;
    QString m_user;
    QString m_password;
    // Declared before the process, so it is destroyed after it.
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    quint16 m_peerPort = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace ruvanta::testing
