/*
 * Joins PATH and the engine's folders into one string in the host's PATH syntax and looks a
 * program up in it, so both steps must be given the same host.
 */
#include "docker_search_path.h"

#include <QFileInfo>

namespace ruvanta {

QStringList defaultDockerFolders(HostKind host) {
    if (host == HostKind::Windows)
        return {QStringLiteral(R"(C:\Program Files\Docker\Docker\resources\bin)"),
                QStringLiteral(R"(C:\ProgramData\DockerDesktop\version-bin)")};
#ifdef Q_OS_MACOS
    return {QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/Applications/Docker.app/Contents/Resources/bin")};
#else
    return {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/snap/bin")};
#endif
}

QChar pathListSeparator(HostKind host) {
    return host == HostKind::Windows ? u';' : u':';
}

QString dockerSearchPath(const std::optional<QString>& pathValue, HostKind host,
                         const QStringList& dockerFolders) {
    const QChar sep = pathListSeparator(host);
    // An unset PATH leaves a leading ";" here, an empty entry that findProgram() skips.
    if (host == HostKind::Windows)
        return pathValue.value_or(QString()) + sep + dockerFolders.join(sep);

    QStringList entries;
    if (pathValue)
        entries = pathValue->split(sep, Qt::SkipEmptyParts);
    // Appended last, so a `docker` in one of PATH's own folders is found before one in these.
    for (const QString& folder : dockerFolders)
        if (!folder.isEmpty())
            entries.append(folder);
    return entries.join(sep);
}

QString findProgram(const QString& name, const QString& searchPath, HostKind host) {
    const QString fileName = host == HostKind::Windows ? name + QStringLiteral(".exe") : name;
    // An empty entry kept here would make the candidate "/docker", a file in the root folder.
    const auto folders = searchPath.split(pathListSeparator(host), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QFileInfo candidate(folder + u'/' + fileName);
        // A folder can carry the execute permission too, so isExecutable() alone could accept one
        // named like the program.
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

} // namespace ruvanta
