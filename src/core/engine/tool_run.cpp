#include "tool_run.h"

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
    arguments << u"--mount"_s << bindMountOption(run.hostFolder, run.containerFolder) << run.image;
    return arguments + run.arguments;
}

QStringList bareRunArguments(const ToolRun& run) {
    return QStringList{u"run"_s, u"--rm"_s, u"--mount"_s,
                       bindMountOption(run.hostFolder, run.containerFolder), run.image} +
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
