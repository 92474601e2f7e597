/*
 * Builds the argument lists for Docker, decides whether a host folder can be mounted at all, and
 * masks secrets in text. The functions keep no state and start no process. Both argument builders
 * take their mount value from bindMountOption, and redactSecrets masks each secret through
 * redactedUrl.
 */
#include "tool_run.h"

#include "services/app_error.h"
#include "services/path_rules.h"

#include <QUrl>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace ruvanta {

using namespace Qt::StringLiterals;

QString toolFileArgument(const QString& name) {
    return name.startsWith(u'-') || name.contains(u':') ? u"./"_s + name : name;
}

QString bindMountOption(const QString& hostFolder, const QString& containerFolder) {
    QString source = hostFolder;
    // Inside a quoted CSV field a quote is written twice. The quotes enclose the whole field, key
    // included: the folder a"b gives "source=a""b". The target stands unquoted, so containerFolder
    // must hold no comma or quote.
    source.replace(u'"', u"\"\""_s);
    return u"type=bind,\"source="_s + source + u"\",target="_s + containerFolder;
}

bool isNetworkDrive(QChar letter) {
#ifdef Q_OS_WIN
    // GetDriveTypeW takes a root path with its trailing backslash: Z becomes Z:\.
    const wchar_t root[] = {wchar_t(letter.unicode()), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
#else
    Q_UNUSED(letter);
    return false;
#endif
}

std::optional<QString> mountRefusal(const QString& hostFolder, HostKind host, bool (*networkDrive)(QChar)) {
    const PathRules rules(host);
    // Tested before the host is looked at, so it applies on every system. Only the pair CR LF is
    // refused; a lone CR or LF passes.
    if (hostFolder.contains(u"\r\n"_s)) {
        QString shown = rules.shown(hostFolder);
        shown.replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s);
        return u"โฟลเดอร์ \""_s + shown +
               u"\" มีการขึ้นบรรทัดใหม่ (CR LF) ในชื่อ ซึ่ง Docker เมานต์ไม่ได้: "
               u"กรุณาเปลี่ยนชื่อโฟลเดอร์ให้ไม่มีการขึ้นบรรทัดใหม่แล้วลองใหม่"_s;
    }
    if (host != HostKind::Windows)
        return std::nullopt;
    // "X:" and its long form "\\?\X:".
    QStringView drive(hostFolder);
    if (drive.size() >= 4 && rules.isSeparator(drive[0]) && rules.isSeparator(drive[1]) && drive[2] == u'?' &&
        rules.isSeparator(drive[3]))
        drive = drive.sliced(4);
    // For "\\?\z:\films" the prefix is gone by now, so the letter is Z. Without a drive letter it
    // is 0, which fails the range test below, and networkDrive is not asked.
    const char16_t letter = drive.size() >= 2 && drive[1] == u':' ? QChar(drive[0]).toUpper().unicode() : 0;
    const bool mappedDrive = letter >= u'A' && letter <= u'Z' && networkDrive(QChar(letter));
    if (!rules.isNetworkShare(hostFolder) && !mappedDrive)
        return std::nullopt;
    return u"โฟลเดอร์ \""_s + rules.shown(hostFolder) +
           u"\" อยู่บนไดรฟ์เครือข่าย ซึ่ง Docker Desktop เมานต์ไม่ได้: "
           u"กรุณาคัดลอกไฟล์มาไว้ในไดรฟ์ของเครื่องนี้ (เช่น C:) แล้วลองใหม่"_s;
}

QStringList dockerRunArguments(const ToolRun& run, const QString& session, const QString& containerName,
                               const std::optional<ContainerUser>& user) {
    // Docker's own options must all come before the image: whatever follows the image goes to the
    // tool.
    QStringList arguments{u"run"_s,      u"--rm"_s,    u"--name"_s,
                          containerName, u"--label"_s, containerLabel.toString() + u'=' + session};
    if (user) {
        arguments << u"--user"_s << user->id;
        for (const QString& group : user->groups)
            arguments << u"--group-add"_s << group;
        arguments << u"--env"_s << u"HOME=/tmp"_s;
    }
    // Whoever starts the Docker client must set these variables in its environment, since only
    // their names are passed here.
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
    // A text that does not parse strictly, or lacks a scheme or host, is masked whole.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return u"***"_s;
    // Rebuilt from the parts that may be shown, so user name, password, path and query never get
    // in.
    QString shown = parsed.scheme() + u"://"_s + parsed.host();
    if (parsed.port() >= 0)
        shown += u':' + QString::number(parsed.port());
    return shown + u"/***"_s;
}

QString redactSecrets(QString text, const QStringList& secrets) {
    // An empty secret is skipped because replacing an empty string would insert the mask between
    // all characters.
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, redactedUrl(secret));
    return text;
}

} // namespace ruvanta
