#include "fake_engine.h"

#include "services/bencode.h"
#include "tools/mktorrent_tool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtGlobal>

#ifndef RUVANTA_FAKE_DOCKER
#error "RUVANTA_FAKE_DOCKER must name the fake docker program"
#endif

namespace ruvanta::testing {

// Whether PATH was set is kept apart from its value, since qgetenv gives an empty array both for
// an unset variable and for an empty one.
FakeEngine::FakeEngine()
    : m_savedPath(qgetenv("PATH"))
    , m_hadPath(qEnvironmentVariableIsSet("PATH")) {
    QDir().mkpath(folder());
    QDir().mkpath(workFolder());
#ifdef Q_OS_WIN
    // Copied here because QFile::link makes a .lnk shortcut on Windows, which does not start as
    // docker.exe.
    QFile::copy(QStringLiteral(RUVANTA_FAKE_DOCKER), folder() + QStringLiteral("/docker.exe"));
#else
    QFile::link(QStringLiteral(RUVANTA_FAKE_DOCKER), folder() + QStringLiteral("/docker"));
#endif
    qputenv("PATH", folder().toLocal8Bit());
    qputenv("RUVANTA_FAKE_DOCKER_SCENARIO", (m_dir.path() + QStringLiteral("/scenario.json")).toLocal8Bit());
    qputenv("RUVANTA_FAKE_DOCKER_RECORD", (m_dir.path() + QStringLiteral("/record.jsonl")).toLocal8Bit());
    // Puts a scenario with no rules in place, so the file exists even when a test sets none.
    setRules({});
}

FakeEngine::~FakeEngine() {
    if (m_hadPath)
        qputenv("PATH", m_savedPath);
    else
        qunsetenv("PATH");
    qunsetenv("RUVANTA_FAKE_DOCKER_SCENARIO");
    qunsetenv("RUVANTA_FAKE_DOCKER_RECORD");
}

// Each call replaces the whole scenario, so rules set earlier are gone unless passed again.
void FakeEngine::setRules(const QJsonArray& rules) {
    QFile file(m_dir.path() + QStringLiteral("/scenario.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the fake engine's scenario");
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson());
}

QList<Invocation> FakeEngine::invocations() const {
    QList<Invocation> result;
    QFile file(m_dir.path() + QStringLiteral("/record.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splitting leaves an empty last piece after the final newline.
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Invocation call;
        for (const auto& arg : object.value(QStringLiteral("args")).toArray())
            call.args.append(arg.toString());
        call.path = object.value(QStringLiteral("path")).toString();
        const QJsonObject passed = object.value(QStringLiteral("env")).toObject();
        for (auto variable = passed.begin(); variable != passed.end(); ++variable)
            call.passedEnvironment.insert(
                variable.key(), variable.value().isNull() ? QString() : variable.value().toString());
        result.append(call);
    }
    return result;
}

QJsonObject FakeEngine::writeTorrent(const QString& path, const QString& name) {
    BValue info;
    info.kind = BValue::Kind::Dictionary;
    BValue length;
    length.integer = 5;
    BValue pieceLength;
    pieceLength.integer = 262144;
    BValue isPrivate;
    isPrivate.integer = 1;
    // Five bytes fit in one piece of 262144, so "pieces" holds a single 20-byte SHA-1, here a
    // filler not computed from content. The keys stand in sorted order, as bencode requires.
    info.dictionary = {{"length", length},
                       {"name", BValue::fromBytes(name.toUtf8())},
                       {"piece length", pieceLength},
                       {"pieces", BValue::fromBytes(QByteArray(20, '\x5a'))},
                       {"private", isPrivate}};
    BValue date;
    date.integer = 1700000000;
    BValue torrent;
    torrent.kind = BValue::Kind::Dictionary;
    torrent.dictionary = {{"announce", BValue::fromBytes(mktorrentTool::placeholderAnnounce.toUtf8())},
                          {"created by", BValue::fromBytes("mktorrent 1.1")},
                          {"creation date", date},
                          {"info", info}};
    return writeBytes(path, encodeBencode(torrent));
}

QJsonObject FakeEngine::rule(const QStringList& prefix, int exitCode, const QJsonArray& steps) {
    return {{QStringLiteral("prefix"), QJsonArray::fromStringList(prefix)},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("exit"), exitCode}};
}

} // namespace ruvanta::testing
