#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

namespace ruvanta::torrentCheck {

// One file of a torrent's payload, at its place in the run of bytes that the
// pieces cut up.
struct PayloadFile {
    QString path; // "/"-separated: below the torrent's folder, or its name alone for a one-file torrent
    qint64 size = 0;
    qint64 offset = 0;
    bool padding = false; // zeros that align the next file to a piece; never on disk
};

// What a v1 torrent (or the v1 half of a hybrid one) says of its payload.
struct TorrentLayout {
    QString name;
    bool singleFile = true;
    qint64 pieceLength = 0;
    qint64 totalSize = 0;
    QList<PayloadFile> files; // in payload order
    QByteArray pieceHashes;   // 20 bytes of SHA-1 per piece

    int pieceCount() const { return int(pieceHashes.size() / 20); }
};

// The layout of the .torrent file at `torrentPath`, read by libtorrent.
// Throws AppError ("อ่านไฟล์ .torrent ไม่ได้: ...") when the file is absent,
// not a torrent, or has no v1 piece hashes, and ("ไม่รับไฟล์ .torrent นี้: ...")
// when a path it names leaves its folder ("..", absolute, a drive).
TorrentLayout readTorrent(const QString& torrentPath);

using Sha1 = std::array<char, 20>;
// libtorrent's SHA-1 (OpenSSL's where libtorrent is built with it): some 2.5
// times as fast as QCryptographicHash's own on the machines we measured.
Sha1 sha1(const char* data, qsizetype size);

} // namespace ruvanta::torrentCheck
