#pragma once

#include "services/file_dialogs.h"

namespace ruvanta {

// The platform's own dialogs (Windows' common dialogs, the desktop portal elsewhere).
class NativeFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter> filter) override;
    QCoro::Task<QStringList> openFiles(std::optional<FileFilter> filter) override;
    QCoro::Task<std::optional<QString>> chooseFolder() override;
    QCoro::Task<std::optional<QString>> saveFile(FileFilter filter, QString suggestedName) override;
};

} // namespace ruvanta
