// libtorrent first: Qt's keyword macros must not reach its headers.
#include <libtorrent/error_code.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include "torrent_file.h"

#include "services/app_error.h"

#include <QFile>

#include <cstring>
#include <optional>

namespace ruvanta::torrentCheck {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void unreadable(const QString& reason) {
    throw AppError(u"อ่านไฟล์ .torrent ไม่ได้: "_s + reason);
}

// A real .torrent holds 20 bytes per piece: even a terabyte in 16 KiB pieces stays below this.
constexpr qint64 largestTorrentFile = qint64(100) << 20;

} // namespace

TorrentLayout readTorrent(const QString& torrentPath) {
    // Read by Qt, so that any path the user picks opens on every system.
    QFile file(torrentPath);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(file.errorString());
    if (file.size() > largestTorrentFile)
        unreadable(u"ไฟล์ใหญ่เกินกว่าจะเป็นไฟล์ .torrent"_s);
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        unreadable(u"ไฟล์ว่างเปล่า"_s);

    lt::load_torrent_limits limits;
    limits.max_buffer_size = int(largestTorrentFile);
    std::optional<lt::torrent_info> parsed;
    try {
        parsed.emplace(lt::span<char const>(data.constData(), data.size()), limits, lt::from_span);
    } catch (const lt::system_error& e) {
        unreadable(systemText(e.code().message()));
    }
    const lt::torrent_info& info = *parsed;
    if (!info.is_valid())
        unreadable(u"ไม่ใช่ไฟล์ torrent"_s);
    if (!info.info_hashes().has_v1())
        unreadable(u"ไม่มีแฮชของชิ้นแบบ v1 (torrent v2 อย่างเดียว)"_s);

    const lt::file_storage& storage = info.files();
    TorrentLayout layout;
    layout.name = QString::fromStdString(storage.name());
    layout.pieceLength = storage.piece_length();
    layout.totalSize = storage.total_size();
    layout.singleFile = storage.num_files() == 1 && storage.file_path(lt::file_index_t(0)) == storage.name();
    const QString prefix = layout.name + u'/';
    for (const lt::file_index_t index : storage.file_range()) {
        QString path = QString::fromStdString(storage.file_path(index));
#ifdef Q_OS_WIN
        path.replace(u'\\', u'/');
#endif
        if (!layout.singleFile && path.startsWith(prefix))
            path.remove(0, prefix.size());
        layout.files.append(
            {path, storage.file_size(index), storage.file_offset(index), storage.pad_file_at(index)});
    }
    layout.pieceHashes.reserve(qsizetype(info.num_pieces()) * 20);
    for (const lt::piece_index_t piece : storage.piece_range()) {
        const lt::sha1_hash hash = info.hash_for_piece(piece);
        layout.pieceHashes.append(hash.data(), qsizetype(hash.size()));
    }
    return layout;
}

Sha1 sha1(const char* data, qsizetype size) {
    lt::hasher hasher;
    // The hasher takes an int: a piece may be as large as the caller likes.
    constexpr qsizetype step = qsizetype(1) << 30;
    for (qsizetype at = 0; at < size; at += step)
        hasher.update(data + at, int(std::min(step, size - at)));
    const lt::sha1_hash digest = hasher.final();
    Sha1 result;
    std::memcpy(result.data(), digest.data(), result.size());
    return result;
}

} // namespace ruvanta::torrentCheck
