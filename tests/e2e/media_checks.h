#pragma once

// What the end-to-end tests share: making test videos in the ffmpeg image, and
// telling a real picture, contact sheet or torrent from a wrong one.

#include "engine/container_engine.h"
#include "services/bencode.h"
#include "task_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <chrono>
#include <cmath>
#include <optional>

namespace ruvanta::testing {

inline double meanBrightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (double(image.width()) * image.height());
}

// Mean difference per channel of two images of the same size, 0 to 255.
inline double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The format the file's bytes say it has ("jpeg", "png", ...), whatever its name.
inline QByteArray imageFormat(const QString& path) {
    QImageReader reader(path);
    return reader.format();
}

// Why no engine can serve the tests (to skip them), or nothing when one answers.
inline std::optional<QString> whyNoEngine(ContainerEngine& engine) {
    const QStringList info{QStringLiteral("info")};
    try {
        const CollectedResult answer =
            awaitTask(engine.collectedRun(info, PathMode::DockerSearchPath, std::chrono::seconds(30)));
        if (answer.exitCode != 0)
            return QStringLiteral("no Docker engine answers (docker info: %1); scripts/engine starts one")
                .arg(answer.errorOutput.trimmed());
    } catch (const std::exception& e) {
        return QStringLiteral("no Docker engine: %1").arg(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// The images of this list that the engine does not hold.
inline QStringList missingImages(ContainerEngine& engine, const QStringList& images) {
    QStringList missing;
    for (const QString& image : images) {
        const QStringList inspect{QStringLiteral("image"), QStringLiteral("inspect"), image};
        if (awaitTask(engine.collectedRun(inspect, PathMode::DockerSearchPath)).exitCode != 0)
            missing.append(image);
    }
    return missing;
}

// Makes `name` in `folder` with ffmpeg in the my-ffmpeg image from its
// options (one text, no blanks inside an option). Empty when it worked,
// otherwise what went wrong.
inline QString makeVideo(ContainerEngine& engine, const QString& folder, const QString& name,
                         const QString& options) {
    const QStringList tool =
        QStringList{QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error")} +
        options.split(u' ') + QStringList{name};
    const CollectedResult made = awaitTask(engine.collectedRun(
        ToolRun{QStringLiteral("zandrivo/my-ffmpeg"), folder, QStringLiteral("/data"), tool, {}, {}}));
    if (made.exitCode != 0)
        return QStringLiteral("making %1 failed: %2").arg(name, made.errorOutput);
    if (QFileInfo(QDir(folder).filePath(name)).size() <= 0)
        return QStringLiteral("making %1 wrote nothing").arg(name);
    return {};
}

// Where a sheet's parts are, found from its pixels: the tiles are the bands of
// rows and of columns that are mostly picture, apart from the background around
// and between them; the header is what stands above the first row of tiles.
struct SheetParts {
    QList<std::pair<int, int>> rowBands;    // first and last row of each row of tiles
    QList<std::pair<int, int>> columnBands; // first and last column of each column of tiles
    QImage header;                          // everything above the first row of tiles

    QRect tile(int row, int col) const {
        return QRect(QPoint(columnBands[col].first, rowBands[row].first),
                     QPoint(columnBands[col].second, rowBands[row].second));
    }
};

inline bool isPicture(QRgb pixel, QRgb background) {
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           60;
}

// Runs of indices whose share of picture is over one half (shorter ones are JPEG fringes).
inline QList<std::pair<int, int>> bands(const QList<double>& share) {
    QList<std::pair<int, int>> result;
    for (int i = 0; i < share.size(); ++i) {
        if (share[i] <= 0.5)
            continue;
        if (!result.isEmpty() && result.last().second == i - 1)
            result.last().second = i;
        else
            result.append({i, i});
    }
    result.removeIf([](const std::pair<int, int>& band) { return band.second - band.first < 3; });
    return result;
}

inline SheetParts findSheetParts(const QImage& sheet) {
    const QRgb background = sheet.pixel(1, 1);
    SheetParts parts;
    QList<double> rowShare;
    for (int y = 0; y < sheet.height(); ++y) {
        int count = 0;
        for (int x = 0; x < sheet.width(); ++x)
            count += isPicture(sheet.pixel(x, y), background);
        rowShare.append(double(count) / sheet.width());
    }
    parts.rowBands = bands(rowShare);
    if (parts.rowBands.isEmpty())
        return parts;
    const int top = parts.rowBands.first().first, bottom = parts.rowBands.last().second;
    QList<double> columnShare;
    for (int x = 0; x < sheet.width(); ++x) {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            count += isPicture(sheet.pixel(x, y), background);
        columnShare.append(double(count) / (bottom - top + 1));
    }
    parts.columnBands = bands(columnShare);
    parts.header = sheet.copy(0, 0, sheet.width(), top);
    return parts;
}

// Share of a picture's pixels that are light (text on the dark header).

// What is wrong with a contact sheet of cols x rows tiles, `width` wide: its
// width, the grid found in its pixels, or tiles that are dark or show the same
// moment. Empty when it is a real sheet.
inline QString sheetFault(const QImage& image, int cols, int rows, int width) {
    if (image.isNull())
        return QStringLiteral("no picture");
    if (image.width() != width)
        return QStringLiteral("width %1, expected %2").arg(image.width()).arg(width);
    const SheetParts parts = findSheetParts(image);
    if (parts.rowBands.size() != rows || parts.columnBands.size() != cols)
        return QStringLiteral("a grid of %1x%2 tiles, expected %3x%4")
            .arg(parts.columnBands.size())
            .arg(parts.rowBands.size())
            .arg(cols)
            .arg(rows);
    QList<QImage> tiles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            tiles.append(image.copy(parts.tile(r, c)).scaled(64, 36));
    for (int i = 0; i < tiles.size(); ++i) {
        if (meanBrightness(tiles[i]) <= 40)
            return QStringLiteral("tile %1 is dark").arg(i);
        for (int j = i + 1; j < tiles.size(); ++j)
            if (meanDifference(tiles[i], tiles[j]) <= 5.0)
                return QStringLiteral("tiles %1 and %2 are alike").arg(i).arg(j);
    }
    return {};
}

// What is wrong with the pieces of a single-file torrent's info for the file
// at `path`: their number, or the SHA-1 of the first, a middle or the last
// (often shorter) piece. Empty when they match.
inline QString pieceFault(const BValue& info, const QString& path) {
    const BValue* lengthValue = info.find("piece length");
    const BValue* pieces = info.find("pieces");
    if (!lengthValue || !pieces)
        return QStringLiteral("no piece length or pieces");
    const qint64 pieceLength = lengthValue->integer;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    const qint64 count = (file.size() + pieceLength - 1) / pieceLength;
    if (pieces->bytes.size() != 20 * count)
        return QStringLiteral("%1 bytes of hashes for %2 pieces").arg(pieces->bytes.size()).arg(count);
    for (const qint64 index : {qint64(0), count / 2, count - 1}) {
        file.seek(index * pieceLength);
        const QByteArray hash = QCryptographicHash::hash(file.read(pieceLength), QCryptographicHash::Sha1);
        if (hash != pieces->bytes.mid(20 * index, 20))
            return QStringLiteral("piece %1 of %2 has another hash").arg(index).arg(count);
    }
    return {};
}

} // namespace ruvanta::testing
