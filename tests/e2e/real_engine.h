#pragma once

// What the end-to-end tests share: the real engine and its images, and test
// videos made with ffmpeg's test sources inside the ffmpeg image.

#include "task_wait.h"
#include "tools/container_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <chrono>

namespace ruvanta::testing {

// Empty when the engine answers and every image is there, else why not.
inline QString realEngineProblem(ContainerEngine& engine) {
    using namespace std::chrono_literals;
    const QStringList info{QStringLiteral("info")};
    CollectedResult answer;
    try {
        answer = awaitTask(engine.collectedRun(info, PathMode::DockerSearchPath, 30s));
    } catch (const std::exception& e) {
        return QStringLiteral("no Docker engine: %1").arg(QString::fromUtf8(e.what()));
    }
    if (answer.exitCode != 0)
        return QStringLiteral("no Docker engine answers (docker info: %1); scripts/engine starts one")
            .arg(answer.errorOutput.trimmed());
    for (const char* image :
         {"zandrivo/my-ffmpeg", "zandrivo/my-vcsi", "zandrivo/my-mktorrent", "zandrivo/my-ytdlp"}) {
        const QStringList inspect{QStringLiteral("image"), QStringLiteral("inspect"),
                                  QString::fromLatin1(image)};
        if (awaitTask(engine.collectedRun(inspect, PathMode::DockerSearchPath)).exitCode != 0)
            return QStringLiteral("%1 is not built; run scripts/engine").arg(QLatin1String(image));
    }
    return {};
}

// Makes `name` in `folder` with ffmpeg; `options` is one text of options
// without blanks inside them. Empty on success, else ffmpeg's complaint.
inline QString makeTestVideo(ContainerEngine& engine, const QString& folder, const QString& name,
                             const QString& options) {
    const QStringList args = toolRunArguments(
        folder, QStringLiteral("/data"), QStringLiteral("zandrivo/my-ffmpeg"),
        QStringList{QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error")} +
            options.split(u' ') + QStringList{name});
    const auto made = awaitTask(engine.collectedRun(args, PathMode::DockerSearchPath));
    if (made.exitCode != 0 || QFileInfo(QDir(folder).filePath(name)).size() == 0)
        return QStringLiteral("making %1 failed: %2").arg(name, made.errorOutput);
    return {};
}

// Small and slow-moving, so that two cores make them in seconds.
inline const QString longVideoOptions = QStringLiteral(
    "-f lavfi -i testsrc=size=320x180:rate=5:duration=130 -f lavfi -i sine=frequency=440:duration=130 "
    "-vf hue=H=2*PI*t/130 -c:v libx264 -preset ultrafast -c:a aac -shortest");

} // namespace ruvanta::testing
