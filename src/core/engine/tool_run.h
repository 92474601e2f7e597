#pragma once

#include "services/host_kind.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace ruvanta {

// One tool run in its image, with one host folder mounted. The engine turns
// it into a `docker run` command line of its own (name, user, mount).
struct ToolRun {
    QString image;
    QString hostFolder;
    QString containerFolder;
    QStringList arguments; // handed to the tool as they stand
    // Texts never shown in full (a tracker's announce URL holds the passkey):
    // not in a message, nor in what the tool writes.
    QStringList secrets;
    // Host paths the tool writes (files, or folders it fills); one that a
    // stopped run leaves behind is half written and goes. One that existed
    // before the run is never touched.
    QStringList partialOutputs;
    // The job the run belongs to (0: none); stopping the job ends it.
    int job = 0;
    // Variables the tool reads from its environment, kept off every command
    // line (a proxy may hold user:password): the container gets `--env NAME`,
    // which Docker fills from its client's own environment, that only the
    // user can read.
    QMap<QString, QString> environment = {};

    bool operator==(const ToolRun&) const = default;
};

// How one tool run ended.
struct ToolResult {
    int exitCode = -1;
    // A stop of its job ended it; what it half wrote is gone. A run that got
    // to its end before the stop reached it was not stopped and keeps its outputs.
    bool stopped = false;
    // The run's declared outputs (ToolRun::partialOutputs) that it left behind.
    QStringList outputs;

    bool succeeded() const { return exitCode == 0 && !stopped; }
};

// A bare file name as a tool argument: one that begins with "-" or holds a
// ":" gets "./" in front, so that no tool reads it as an option, nor ffmpeg
// as a protocol ("part1:intro.mp4").
QString toolFileArgument(const QString& name);

// Docker's `--mount` value for a bind mount. Docker reads it as one CSV
// record, so the source is always quoted: any folder name works, ":" "," "="
// quotes and blanks included (the `-v HOST:CONTAINER` form breaks at a ":").
QString bindMountOption(const QString& hostFolder, const QString& containerFolder);

// Who a container runs as (Linux): the user's ids and its supplementary
// groups, so that what the user may write through a group (a shared media
// disk, `root:media 2775`) the tool may write too.
struct ContainerUser {
    QString id;         // "uid:gid"
    QStringList groups; // numeric ids of the supplementary groups

    bool operator==(const ContainerUser&) const = default;
};

// Whether a drive letter names a network drive (a mapped share): asks the
// system on Windows, never elsewhere.
bool isNetworkDrive(QChar letter);

// Why Docker cannot mount `hostFolder`, in Thai, or nothing when it can.
// Docker reads `--mount` as CSV, which turns CR LF into LF even inside
// quotes: a folder whose path holds CR LF would mount another path, or none.
// Docker Desktop mounts only the computer's own drives: a network share
// (\\server\share) or a mapped network drive (`networkDrive` of its letter)
// is refused.
std::optional<QString> mountRefusal(const QString& hostFolder, HostKind host = currentHost(),
                                    bool (*networkDrive)(QChar) = isNetworkDrive);
// `run --rm --name NAME --label LABEL=SESSION [--user U [--group-add G]... --env HOME=/tmp]
// [--env NAME]... --mount ... IMAGE ARGS...`. A container run as another user gets a writable home
// of its own; an environment variable's value comes from the client's environment, never the
// command line.
QStringList dockerRunArguments(const ToolRun& run, const QString& session, const QString& containerName,
                               const std::optional<ContainerUser>& user);

// The same run with no name, label or user: how a person would start it by
// hand (the benchmarks' measure).
QStringList bareRunArguments(const ToolRun& run);

// The label that marks every container of the application; its value names
// one running application.
inline constexpr QStringView containerLabel = u"app.ruvanta.session";

// What may be shown of a URL that carries a secret: its scheme and host (a
// tracker's passkey sits in the path or the query).
QString redactedUrl(QStringView url);

// `text` with every secret replaced by its redacted form.
QString redactSecrets(QString text, const QStringList& secrets);

} // namespace ruvanta
