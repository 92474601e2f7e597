#include "tool_run.h"

#include "services/app_error.h"

#include <QUrl>

namespace ruvanta {

using namespace Qt::StringLiterals;

QString toolFileArgument(const QString& name) {
    return name.startsWith(u'-') || name.contains(u':') ? u"./"_s + name : name;
}

QString bindMountOption(const QString& hostFolder, const QString& containerFolder) {
    QString source = hostFolder;
    source.replace(u'"', u"\"\""_s);
    return u"type=bind,\"source="_s + source + u"\",target="_s + containerFolder;
}

void requireMountable(const QString& hostFolder) {
    if (!hostFolder.contains(u"\r\n"_s))
        return;
    QString shown = hostFolder;
    shown.replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s);
    throw AppError(u"โฟลเดอร์ \""_s + shown +
                   u"\" มีการขึ้นบรรทัดใหม่ (CR LF) ในชื่อ ซึ่ง Docker เมานต์ไม่ได้: "
                   u"กรุณาเปลี่ยนชื่อโฟลเดอร์ให้ไม่มีการขึ้นบรรทัดใหม่แล้วลองใหม่"_s);
}

QStringList dockerRunArguments(const ToolRun& run, const QString& session, const QString& containerName,
                               const std::optional<ContainerUser>& user) {
    QStringList arguments{u"run"_s,      u"--rm"_s,    u"--name"_s,
                          containerName, u"--label"_s, containerLabel.toString() + u'=' + session};
    if (user) {
        arguments << u"--user"_s << user->id;
        for (const QString& group : user->groups)
            arguments << u"--group-add"_s << group;
        arguments << u"--env"_s << u"HOME=/tmp"_s;
    }
    for (const QString& name : run.environment.keys())
        arguments << u"--env"_s << name;
    arguments << u"--mount"_s << bindMountOption(run.hostFolder, run.containerFolder) << run.image;
    return arguments + run.arguments;
}

QStringList bareRunArguments(const ToolRun& run) {
    QStringList arguments{u"run"_s, u"--rm"_s};
    for (const QString& name : run.environment.keys())
        arguments << u"--env"_s << name;
    return arguments +
           QStringList{u"--mount"_s, bindMountOption(run.hostFolder, run.containerFolder), run.image} +
           run.arguments;
}

QString redactedUrl(QStringView url) {
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return u"***"_s;
    QString shown = parsed.scheme() + u"://"_s + parsed.host();
    if (parsed.port() >= 0)
        shown += u':' + QString::number(parsed.port());
    return shown + u"/***"_s;
}

QString redactSecrets(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, redactedUrl(secret));
    return text;
}

} // namespace ruvanta
