#pragma once

// Torrents that libtorrent makes from files on disk, the reference a check is
// held against. A test that includes this links ruvanta_libtorrent.

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <vector>

namespace ruvanta::testing {

struct FixtureFile {
    QString path; // below the torrent's folder
    qint64 size;
};

// `size` bytes that `seed` picks, making the file's folders first; false when it cannot.
inline bool writeRandomFile(const QString& path, qint64 size, quint32 seed) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

inline void writeTorrent(lt::create_torrent& maker, const QString& torrentPath) {
    std::vector<char> data;
    lt::bencode(std::back_inserter(data), maker.generate());
    QFile out(torrentPath);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(data.data(), qint64(data.size())), qint64(data.size()));
}

// Writes a v1 torrent of `files` below `parent/name` (one file named `name`
// when `files` is empty), hashed by libtorrent from what is on disk.
inline void makeTorrent(const QString& parent, const QString& name, const QList<FixtureFile>& files,
                        int length, lt::create_flags_t flags, const QString& torrentPath,
                        qint64 singleSize = 0) {
    lt::file_storage storage;
    if (files.isEmpty())
        storage.add_file(name.toStdString(), singleSize);
    for (const FixtureFile& file : files)
        storage.add_file((name + u'/' + file.path).toStdString(), file.size);
    lt::create_torrent maker(storage, length, flags);
    lt::set_piece_hashes(maker, parent.toStdString());
    writeTorrent(maker, torrentPath);
}

// A v1 torrent of one file `name` of `size` bytes whose piece hashes match
// nothing: a check reads and hashes the file all the same, without anyone
// hashing it first.
inline void makeUnmatchedTorrent(const QString& name, qint64 size, int length, const QString& torrentPath) {
    lt::file_storage storage;
    storage.add_file(name.toStdString(), size);
    lt::create_torrent maker(storage, length, lt::create_torrent::v1_only);
    for (const lt::piece_index_t piece : storage.piece_range())
        maker.set_hash(piece, lt::sha1_hash("01234567890123456789"));
    writeTorrent(maker, torrentPath);
}

// Flips the lowest bit of the byte at `at`.
inline void flipByte(const QString& path, qint64 at) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(at));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(at));
    QVERIFY(file.putChar(char(byte ^ 0x01)));
}

} // namespace ruvanta::testing
