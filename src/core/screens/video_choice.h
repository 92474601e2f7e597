#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ruvanta {

struct FileFilter;

// The videos every page offers to open, in one list: the containers the
// tools read.
FileFilter videoFilter();

// The open-file dialog of the pages that take one video; nothing when the
// user cancels.
QCoro::Task<std::optional<QString>> chooseVideo();
// The same dialog for several videos; none when the user cancels.
QCoro::Task<QStringList> chooseVideos();

// What such a page says once a video is chosen: "เตรียมพร้อม:" and the file name on the next line.
QString readyText(const QString& videoPath);

} // namespace ruvanta
