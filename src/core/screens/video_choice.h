#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ruvanta {

// The open-file dialog of the pages that take one video: its "Video Files"
// filter; nothing when the user cancels.
QCoro::Task<std::optional<QString>> chooseVideo();

// What such a page says once a video is chosen: "เตรียมพร้อม:" and the file name on the next line.
QString readyText(const QString& videoPath);

} // namespace ruvanta
