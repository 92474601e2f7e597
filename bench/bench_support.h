#pragma once

// What the page benchmarks share: a dialog service that always answers with
// the same file and folder, and the median of timed runs.

#include "services/file_dialogs.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace ruvanta::bench {

class FixedAnswerDialogs : public FileDialogs {
public:
    FixedAnswerDialogs(QString file, QString folder)
        : m_file(std::move(file))
        , m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter>) override { co_return m_file; }
    QCoro::Task<QStringList> openFiles(std::optional<FileFilter>) override { co_return QStringList{m_file}; }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return m_folder; }
    QCoro::Task<std::optional<QString>> saveFile(FileFilter, QString) override { co_return m_file; }

private:
    QString m_file;
    QString m_folder;
};

inline double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace ruvanta::bench
