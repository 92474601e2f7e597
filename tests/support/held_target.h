#pragma once

#include "services/file_moves.h"

#include <QDir>
#include <QString>

#include <chrono>

namespace ruvanta::testing {

// A target held open, as on Windows a file that another program has open
// cannot be replaced. Linux lets a rename replace an open file, so the
// refusal is made another way, for real: the path is a folder with a file in
// it, which the system refuses to be replaced by a file (EISDIR). The policy
// in force while it lives counts that refusal as one that passes, as a
// sharing violation is on Windows, with short waits. After `releaseAfter`
// refusals the folder goes (the program closed the file); never when 0.
class HeldTarget {
public:
    explicit HeldTarget(const QString& path, int releaseAfter = 0)
        : m_path(path)
        , m_releaseAfter(releaseAfter)
        , m_policy({10, std::chrono::milliseconds(1),
                    [this](const std::error_code& error) { return refused(error); }}) {
        QDir().mkpath(path);
        QFile file(path + QStringLiteral("/in use"));
        m_held = file.open(QIODevice::WriteOnly);
    }

    bool held() const { return m_held; }
    int refusals() const { return m_refusals; }

private:
    bool refused(const std::error_code& error) {
        if (error != std::errc::is_a_directory && error != std::errc::directory_not_empty)
            return isPassingRefusal(error);
        if (++m_refusals == m_releaseAfter)
            QDir(m_path).removeRecursively();
        return true;
    }

    QString m_path;
    int m_releaseAfter;
    int m_refusals = 0;
    bool m_held = false;
    ScopedRetryPolicy m_policy;
};

} // namespace ruvanta::testing
