// A stand-in for the `docker` program. It appends its arguments to a record
// file and plays the first rule of a scenario file that matches them.
//
//   RUVANTA_FAKE_DOCKER_SCENARIO  JSON: {"rules": [{"prefix": [...], "contains": [...],
//                                 "between": {"option": o, "from": a, "to": b},
//                                 "steps": [...], "exit": N}]}
//   RUVANTA_FAKE_DOCKER_RECORD    one JSON line per call: {"args": [...], "path": "...",
//                                 "env": {NAME: value of each `--env NAME` in its environment}}
//
// Steps: {"out": text} {"err": text} {"outHex": hex} {"errHex": hex} {"sleepMs": N}
//        {"write": {"path": p, "text": t}} {"write": {"path": p, "hex": h}} {"hang": true}
// "between" matches a call whose argument after o is a number in [a, b). A
// write with "inFolder": f and no path writes the file that the last
// argument names in the container folder f ("./" before it dropped).
// A written path inside a mounted container folder ("--mount
// type=bind,source=HOST,target=/data", read as Docker reads it: one CSV
// record) lands in the host folder. A run with "--name N" is a container that
// "rm --force N" ends, as the real engine does. "version" without a rule answers
// "linux" (the server's system). A hang ends by itself after RUVANTA_FAKE_DOCKER_HANG_MS
// (10 s by default) so that no stray process outlives a test run for long.

#include "docker_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

// Ends a container's process at once, as `docker rm --force` does. A pid that
// is not positive names no one process: to kill() it means a whole group.
void endProcess(qint64 pid) {
    if (pid <= 0)
        return;
#ifdef Q_OS_WIN
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 137);
        ::CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

void writeStream(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool matches(const QJsonObject& rule, const QStringList& args) {
    const QJsonArray prefix = rule.value(QLatin1String("prefix")).toArray();
    if (prefix.size() > args.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (prefix.at(i).toString() != args.at(i))
            return false;
    for (const auto& needle : rule.value(QLatin1String("contains")).toArray())
        if (!args.contains(needle.toString()))
            return false;
    if (const QJsonObject range = rule.value(QLatin1String("between")).toObject(); !range.isEmpty()) {
        const qsizetype at = args.indexOf(range.value(QLatin1String("option")).toString());
        bool number = false;
        const double value = at >= 0 ? args.value(at + 1).toDouble(&number) : 0;
        if (!number || value < range.value(QLatin1String("from")).toDouble() ||
            value >= range.value(QLatin1String("to")).toDouble())
            return false;
    }
    return true;
}

QString hostPath(const QString& path, const QStringList& args) {
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) != QLatin1String("--mount"))
            continue;
        QString host;
        QString container;
        for (const QString& field : ruvanta::testing::csvFields(args.at(i + 1))) {
            if (field.startsWith(QLatin1String("source=")))
                host = field.mid(7);
            else if (field.startsWith(QLatin1String("target=")))
                container = field.mid(7);
        }
        if (!container.isEmpty() && (path == container || path.startsWith(container + u'/')))
            return host + path.mid(container.size());
    }
    return path;
}

QString containerFolder() {
    const QString record = qEnvironmentVariable("RUVANTA_FAKE_DOCKER_RECORD");
    return record.isEmpty() ? QString() : QFileInfo(record).absolutePath() + QLatin1String("/containers");
}

QString& containerFile() {
    static QString file;
    return file;
}

// `run ... --name N ...` marks this process as container N, until it ends.
void registerContainer(const QStringList& args) {
    const qsizetype at = args.indexOf(QLatin1String("--name"));
    if (args.value(0) != QLatin1String("run") || at < 0 || at + 1 >= args.size() ||
        containerFolder().isEmpty())
        return;
    QDir().mkpath(containerFolder());
    containerFile() = containerFolder() + u'/' + args.at(at + 1);
    // Whole or not at all: an `rm` racing the start must never read an empty
    // file, whose pid 0 would end the caller's whole process group.
    QSaveFile pid(containerFile());
    if (pid.open(QIODevice::WriteOnly)) {
        pid.write(QByteArray::number(QCoreApplication::applicationPid()));
        pid.commit();
    }
    std::atexit([] { QFile::remove(containerFile()); });
}

// `rm --force N...`: ends the containers; exit 1 when one was not there.
int removeContainers(const QStringList& names) {
    int code = 0;
    for (const QString& name : names) {
        QFile pid(containerFolder() + u'/' + name);
        if (containerFolder().isEmpty() || !pid.open(QIODevice::ReadOnly)) {
            writeStream(stderr, "Error response from daemon: No such container: " + name.toUtf8() + '\n');
            code = 1;
            continue;
        }
        endProcess(pid.readAll().toLongLong());
        pid.remove();
        writeStream(stdout, name.toUtf8() + '\n');
    }
    return code;
}

void record(const QStringList& args) {
    const QString file = qEnvironmentVariable("RUVANTA_FAKE_DOCKER_RECORD");
    if (file.isEmpty())
        return;
    QFile out(file);
    if (!out.open(QIODevice::Append))
        return;
    // `--env NAME` without a value: the real client passes on its own NAME.
    QJsonObject passed;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--env") && !args.at(i + 1).contains(u'='))
            passed.insert(args.at(i + 1), qEnvironmentVariableIsSet(qPrintable(args.at(i + 1)))
                                              ? QJsonValue(qEnvironmentVariable(qPrintable(args.at(i + 1))))
                                              : QJsonValue());
    QJsonObject line{{QLatin1String("args"), QJsonArray::fromStringList(args)},
                     {QLatin1String("path"), qEnvironmentVariable("PATH")},
                     {QLatin1String("env"), passed}};
    out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    record(args);
    registerContainer(args);
    if (args.size() > 2 && args.at(0) == QLatin1String("rm") && args.at(1) == QLatin1String("--force"))
        return removeContainers(args.mid(2));

    QFile scenarioFile(qEnvironmentVariable("RUVANTA_FAKE_DOCKER_SCENARIO"));
    if (!scenarioFile.open(QIODevice::ReadOnly)) {
        writeStream(stderr, "fake docker: no scenario\n");
        return 125;
    }
    const QJsonArray rules =
        QJsonDocument::fromJson(scenarioFile.readAll()).object().value(QLatin1String("rules")).toArray();
    for (const auto& value : rules) {
        const QJsonObject rule = value.toObject();
        if (!matches(rule, args))
            continue;
        for (const auto& stepValue : rule.value(QLatin1String("steps")).toArray()) {
            const QJsonObject step = stepValue.toObject();
            if (step.contains(QLatin1String("out")))
                writeStream(stdout, step.value(QLatin1String("out")).toString().toUtf8());
            if (step.contains(QLatin1String("err")))
                writeStream(stderr, step.value(QLatin1String("err")).toString().toUtf8());
            if (step.contains(QLatin1String("outHex")))
                writeStream(stdout,
                            QByteArray::fromHex(step.value(QLatin1String("outHex")).toString().toLatin1()));
            if (step.contains(QLatin1String("errHex")))
                writeStream(stderr,
                            QByteArray::fromHex(step.value(QLatin1String("errHex")).toString().toLatin1()));
            if (step.contains(QLatin1String("sleepMs")))
                QThread::msleep(static_cast<unsigned long>(step.value(QLatin1String("sleepMs")).toInt()));
            if (step.contains(QLatin1String("write"))) {
                const QJsonObject write = step.value(QLatin1String("write")).toObject();
                QString written = write.value(QLatin1String("path")).toString();
                if (written.isEmpty() && !args.isEmpty()) {
                    QString name = args.last();
                    if (name.startsWith(QLatin1String("./")))
                        name.remove(0, 2);
                    written = write.value(QLatin1String("inFolder")).toString() + u'/' + name;
                }
                const QString path = hostPath(written, args);
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(
                        write.contains(QLatin1String("hex"))
                            ? QByteArray::fromHex(write.value(QLatin1String("hex")).toString().toLatin1())
                            : write.value(QLatin1String("text")).toString().toUtf8());
            }
            if (step.value(QLatin1String("hang")).toBool()) {
                const int hangMs = qEnvironmentVariableIsSet("RUVANTA_FAKE_DOCKER_HANG_MS")
                                       ? qEnvironmentVariableIntValue("RUVANTA_FAKE_DOCKER_HANG_MS")
                                       : 10000;
                QThread::msleep(static_cast<unsigned long>(hangMs));
            }
        }
        return rule.value(QLatin1String("exit")).toInt(0);
    }
    // Unless a rule says otherwise the engine runs Linux containers, as a real one here does.
    if (args.value(0) == QLatin1String("version")) {
        writeStream(stdout, "linux\n");
        return 0;
    }
    writeStream(stderr, "fake docker: no rule for: " + args.join(u' ').toUtf8() + '\n');
    return 127;
}
