// libtorrent first: Qt's keyword macros must not reach its headers.
#include <libtorrent/bdecode.hpp>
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

// Whether a path of the torrent, its elements as they stand in the file,
// leaves the folder it belongs in: "..", an absolute path or a drive. An
// element may hold a separator itself ("../x", "/etc").
bool leavesItsFolder(const QStringList& elements) {
    QString joined = elements.join(u'/');
    joined.replace(u'\\', u'/');
    if (joined.startsWith(u'/')) // absolute, or a Windows share ("\\\\host")
        return true;
    const bool drive = joined.size() >= 2 && joined[1] == u':' && joined[0].isLetter() &&
                       joined[0].unicode() < 128 && (joined.size() == 2 || joined[2] == u'/');
    return drive || joined.split(u'/').contains(u".."_s);
}

QString utf8(lt::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Refuses a torrent whose name or file paths leave the torrent's folder.
// libtorrent cleans such paths before anyone sees them ("../x" becomes "x"),
// so they are read here from the bencoded info dictionary itself, in every
// spelling a client may take (the ".utf-8" keys, a v2 file tree).
void refuseLeavingPaths(const QByteArray& data, const lt::load_torrent_limits& limits) {
    lt::error_code error;
    const lt::bdecode_node root = lt::bdecode(lt::span<char const>(data.constData(), data.size()), error,
                                              nullptr, limits.max_decode_depth, limits.max_decode_tokens);
    const lt::bdecode_node info = error ? lt::bdecode_node() : root.dict_find_dict("info");
    if (!info)
        return;
    const auto check = [](const QStringList& elements) {
        if (leavesItsFolder(elements))
            throw AppError(u"ไม่รับไฟล์ .torrent นี้: เส้นทาง \""_s + elements.join(u'/') +
                           u"\" ชี้ออกนอกโฟลเดอร์ของ torrent"_s);
    };
    for (const char* key : {"name", "name.utf-8"})
        if (const lt::bdecode_node name = info.dict_find_string(key))
            check({utf8(name.string_value())});
    if (const lt::bdecode_node files = info.dict_find_list("files"))
        for (int i = 0; i < files.list_size(); ++i) {
            const lt::bdecode_node file = files.list_at(i);
            if (file.type() != lt::bdecode_node::dict_t)
                continue;
            for (const char* key : {"path", "path.utf-8"})
                if (const lt::bdecode_node path = file.dict_find_list(key)) {
                    QStringList elements;
                    for (int j = 0; j < path.list_size(); ++j)
                        elements << utf8(path.list_string_value_at(j));
                    check(elements);
                }
        }
    // A v2 file tree: each key an element; bdecode's depth limit bounds it.
    const auto walk = [&check](const auto& self, const lt::bdecode_node& tree, QStringList above) -> void {
        for (int i = 0; i < tree.dict_size(); ++i) {
            const auto [key, node] = tree.dict_at(i);
            if (key.empty() || node.type() != lt::bdecode_node::dict_t)
                continue; // "" holds a file's own entry
            QStringList elements = above;
            elements << utf8(key);
            check(elements);
            self(self, node, elements);
        }
    };
    if (const lt::bdecode_node tree = info.dict_find_dict("file tree"))
        walk(walk, tree, {});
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
    refuseLeavingPaths(data, limits);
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
