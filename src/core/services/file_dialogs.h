#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

namespace ruvanta {

// A named filter of extensions, for example {"Video", {"mp4", "mkv"}}.
struct FileFilter {
    QString name;
    QStringList extensions;
};

// The platform's native file and folder dialogs. A cancelled dialog gives nothing.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter> filter) = 0;
    virtual QCoro::Task<QStringList> openFiles(std::optional<FileFilter> filter) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder() = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(FileFilter filter, QString suggestedName) = 0;
};

} // namespace ruvanta
