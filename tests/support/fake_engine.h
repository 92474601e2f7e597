#pragma once

#include "docker_command.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

namespace ruvanta::testing {

struct Invocation {
    QStringList args;
    QString path; // the PATH the program saw
    // Each `--env NAME` without a value, and what the client had under NAME
    // (a null string when it had nothing).
    QMap<QString, QString> passedEnvironment;
};

// Puts the fake `docker` first on PATH for as long as it lives and tells it
// what to play. PATH is restored afterwards.
class FakeEngine {
public:
    FakeEngine();
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // The folder that holds `docker`.
    QString folder() const { return m_dir.path() + QStringLiteral("/bin"); }
    // A scratch folder for files the test writes or the fake engine writes.
    QString workFolder() const { return m_dir.path() + QStringLiteral("/work"); }

    void setRules(const QJsonArray& rules);
    QList<Invocation> invocations() const;

    // Rule helpers: {"prefix": prefix, "steps": steps, "exit": exitCode}
    static QJsonObject rule(const QStringList& prefix, int exitCode, const QJsonArray& steps = {});
    // `rule`, applying only to calls whose arguments hold every one of `needles`.
    static QJsonObject containing(QJsonObject rule, const QStringList& needles) {
        rule.insert(QStringLiteral("contains"), QJsonArray::fromStringList(needles));
        return rule;
    }
    // `rule`, applying only to calls whose argument after `option` is a number in [from, to).
    static QJsonObject between(QJsonObject rule, const QString& option, double from, double to) {
        rule.insert(QStringLiteral("between"), QJsonObject{{QStringLiteral("option"), option},
                                                           {QStringLiteral("from"), from},
                                                           {QStringLiteral("to"), to}});
        return rule;
    }
    static QJsonObject out(const QString& text) { return {{QStringLiteral("out"), text}}; }
    static QJsonObject err(const QString& text) { return {{QStringLiteral("err"), text}}; }
    static QJsonObject outBytes(const QByteArray& bytes) {
        return {{QStringLiteral("outHex"), QString::fromLatin1(bytes.toHex())}};
    }
    static QJsonObject errBytes(const QByteArray& bytes) {
        return {{QStringLiteral("errHex"), QString::fromLatin1(bytes.toHex())}};
    }
    static QJsonObject sleepMs(int ms) { return {{QStringLiteral("sleepMs"), ms}}; }
    static QJsonObject hang() { return {{QStringLiteral("hang"), true}}; }
    static QJsonObject write(const QString& path, const QString& text) {
        return {{QStringLiteral("write"),
                 QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("text"), text}}}};
    }
    // mktorrent's output at `path`: a small single-file private torrent of
    // `name`, announcing to the address the application gives mktorrent.
    static QJsonObject writeTorrent(const QString& path, const QString& name = QStringLiteral("video.mkv"));
    static QJsonObject writeBytes(const QString& path, const QByteArray& bytes) {
        return {{QStringLiteral("write"),
                 QJsonObject{{QStringLiteral("path"), path},
                             {QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}}}};
    }

    // Writes the file the call's last argument names, in container folder `folder`.
    static QJsonObject writeBytesToLastArgument(const QString& folder, const QByteArray& bytes) {
        return {{QStringLiteral("write"),
                 QJsonObject{{QStringLiteral("inFolder"), folder},
                             {QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}}}};
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
    bool m_hadPath;
};

} // namespace ruvanta::testing
