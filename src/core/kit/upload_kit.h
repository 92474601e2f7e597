#pragma once

#include "kit/screenshots.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace ruvanta {
class Job;
} // namespace ruvanta

// An upload kit: what private trackers ask for beside a video's torrent, made
// beside the video: its mediainfo report, a set of screenshots and a
// description ready to paste.
namespace ruvanta::kit {

// Which parts to make.
struct Steps {
    bool mediaInfo = true;
    bool screenshots = true;
    int screenshotCount = defaultScreenshots; // held to 3..12
    bool description = true;
    QString descriptionTemplate; // BBCode with {fields} (see descriptionFields); empty: the default
};

// What was made; host paths.
struct Result {
    QString mediaInfoPath;       // "<title>_mediainfo.txt"
    QString mediaInfoText;       // the cleaned report, also when only the description needed it
    QStringList screenshotPaths; // "screens/<title>_01.png"..., by slot; a missing slot has none
    QList<int> missingSlots;     // slots (from 1) where no try gave a usable still
    QString descriptionPath;     // "<title>_description.txt"
    QString descriptionText;
};

// Where a kit of `videoPath` goes.
struct Names {
    QString folder;    // the video's folder: the container's working folder
    QString videoName; // as it stands in the folder
    QString title;     // the video's name without its extension
    QString mediaInfoName;
    QString descriptionName;

    bool operator==(const Names&) const = default;
};
// `title` names the kit's files; by default the video's name without its
// extension (Auto Batch gives the cleaned title that names its other outputs).
Names kitNames(const QString& videoPath, const QString& title = {});

// Makes the kit of the video at `videoPath` as `steps` ask, in `job`: its log
// tells each step's start and end and what it wrote, its progress runs over
// the steps and the stills. Every tool run belongs to the job, so a stop ends
// its containers and drops what they half wrote; the kit then returns what it
// finished (job->stopRequested() tells). Stills are taken two at a time. A
// failure throws (AppError), as tool runs do. The video itself is never written.
// `title` names the kit's files, as for kitNames().
QCoro::Task<Result> make(Job* job, QString videoPath, Steps steps, QString title = {});

} // namespace ruvanta::kit
