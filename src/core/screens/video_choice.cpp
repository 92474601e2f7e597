/*
 * Both dialogs are opened with the one filter below, so a page that takes a single video and a
 * page that takes several offer the same extensions; readyText shows only the last path component.
 */
#include "video_choice.h"

#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/path_rules.h"

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

FileFilter videoFilter() {
    return {u"Video Files"_s, {u"mkv"_s, u"mp4"_s, u"avi"_s, u"webm"_s, u"mov"_s, u"ts"_s}};
}

QCoro::Task<std::optional<QString>> chooseVideo() {
    co_return co_await services().fileDialogs.get().openFile(videoFilter());
}

QCoro::Task<QStringList> chooseVideos() {
    co_return co_await services().fileDialogs.get().openFiles(videoFilter());
}

QString readyText(const QString& videoPath) {
    return u"เตรียมพร้อม:\n"_s + PathRules().lastComponent(videoPath);
}

} // namespace ruvanta
