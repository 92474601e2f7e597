/*
 * Makes a torrent in two steps: run() describes the mktorrent call with a placeholder address, and
 * writeAnnounce() then reads the written file, passes its bytes through withAnnounce() and puts
 * the result in its place. Both steps derive the file's path from folder and output name, so they
 * need the same Params. Failures past the first step surface as exceptions, by which time removal
 * of the placeholder torrent has been tried.
 */
#include "mktorrent_tool.h"

#include "services/app_error.h"
#include "services/bencode.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "tools/tool_images.h"

#include <QFile>

#include <algorithm>

namespace ruvanta::mktorrentTool {

using namespace Qt::StringLiterals;

ToolRun run(const Params& params) {
    QStringList arguments;
    if (params.isPrivate)
        arguments << u"-p"_s;
    arguments << u"-l"_s << params.pieceSizeExponent;
    // A source of nothing but white space counts as none; otherwise -s gets the trimmed text.
    if (const QString source = params.source.trimmed(); !source.isEmpty())
        arguments << u"-s"_s << source;
    arguments << u"-a"_s << placeholderAnnounce.toString() << u"-o"_s << toolFileArgument(params.outputName)
              << toolFileArgument(params.fileName);
    ToolRun tool = toolInFolder(toolImages::mktorrent, params.folder, arguments);
    tool.secrets = {params.announceUrl};
    tool.partialOutputs = {PathRules().join(params.folder, params.outputName)};
    return tool;
}

QByteArray withAnnounce(const QByteArray& torrent, const QString& announceUrl) {
    const BValue document = BencodeDecoder::decode(torrent);
    if (!document.find("info") || document.find("info")->kind != BValue::Kind::Dictionary)
        throw BencodeError("no info dictionary");

    // mktorrent reads one -a as trackers parted by commas: the first is the
    // announce, and all of them, as one tier, the announce list.
    const QList<QByteArray> urls = announceUrl.toUtf8().split(',');
    std::vector<std::pair<QByteArray, QByteArray>> entries; // key, its value as written
    entries.emplace_back("announce", encodeBencodeBytes(urls.first()));
    // For "a,b" the announce is 1:a and the list ll1:a1:bee, one tier of two. A single URL gets no
    // announce-list, and an old one in the torrent is dropped below all the same.
    if (urls.size() > 1) {
        std::vector<BValue> tier;
        for (const QByteArray& url : urls)
            tier.push_back(BValue::fromBytes(url));
        entries.emplace_back("announce-list", encodeBencode(BValue::fromList({BValue::fromList(tier)})));
    }
    // Every other entry, the info dictionary above all, as it stands.
    for (const auto& [key, value] : document.dictionary)
        if (key != "announce" && key != "announce-list")
            entries.emplace_back(key, torrent.mid(value.begin, value.end - value.begin));
    // Bencode wants dictionary keys in raw byte order, and the announce entries were put in first
    // regardless of it.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QByteArray out("d");
    for (const auto& [key, value] : entries)
        out += encodeBencodeBytes(key) + value;
    return out + 'e';
}

// Takes Params by value: the coroutine suspends at co_await, and a reference could outlive the
// caller's object.
QCoro::Task<> writeAnnounce(Params params) {
    const QString path = PathRules().join(params.folder, params.outputName);
    // Always throws, so the code after a call to it runs only on success.
    const auto fail = [&](const QString& why) {
        QFile::remove(path);
        throw AppError(u"เขียน Announce URL ลงใน "_s + params.outputName + u" ไม่ได้: "_s + why);
    };
    QFile made(path);
    if (!made.open(QIODevice::ReadOnly))
        fail(made.errorString());
    QByteArray finished;
    try {
        finished = withAnnounce(made.readAll(), params.announceUrl);
    } catch (const BencodeError& error) {
        fail(u"ไฟล์ที่ mktorrent เขียนไว้ไม่ใช่ .torrent ที่อ่านได้ ("_s + QString::fromUtf8(error.what()) + u')');
    }
    // Closed before the replacement, because Windows does not let an open file be replaced. The
    // permissions are still readable afterwards, by file name.
    made.close();
    // Carries the reason out of the handler, so that this failure too ends in fail().
    std::optional<QString> why;
    try {
        co_await saveReplacing(path, finished, made.permissions());
    } catch (const MoveError&) {
        // The finished torrent stays beside, and the error names it; the one
        // that announces to the placeholder goes if it can.
        QFile::remove(path);
        throw;
    } catch (const AppError& error) {
        why = error.description();
    }
    if (why)
        fail(*why);
}

std::optional<Progress> progress(QStringView row) {
    QString store;
    return progressText::countReport(progressText::shownReport(row, store), u"Hashed ", u" pieces.");
}

ToolGrammar grammar() {
    return {{}, {std::nullopt, u"ℹ️ Info/Error: "}, progress, false, u"MkTorrent"};
}

} // namespace ruvanta::mktorrentTool
