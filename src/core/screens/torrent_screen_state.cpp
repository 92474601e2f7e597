#include "torrent_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/safe_names.h"
#include "services/text_rules.h"
#include "tools/mktorrent_tool.h"

#include <QPointer>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace torrent {

const QList<PieceSize>& pieceSizes() {
    static const QList<PieceSize> sizes{
        {u"18 (256 KB)"_s, u"18"_s}, {u"19 (512 KB)"_s, u"19"_s}, {u"20 (1 MB)"_s, u"20"_s},
        {u"21 (2 MB)"_s, u"21"_s},   {u"22 (4 MB)"_s, u"22"_s},
    };
    return sizes;
}

QString cleanStem(QStringView stem, qint64 nowMs) {
    QString clean;
    clean.reserve(stem.size());
    for (const QChar c : stem) {
        const char16_t u = c == u' ' ? u'_' : c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          u == u'-' || u == u'_';
        if (!kept || (u == u'_' && clean.endsWith(u'_')))
            continue;
        clean.append(QChar(u));
    }
    const QString fallback = u"file_"_s + QString::number(nowMs);
    return clean == u"_" ? fallback : windowsSafeName(clean, fallback);
}

Names hashingNames(const QString& path, qint64 nowMs) {
    const PathRules rules;
    const QString fileName = rules.lastComponent(path);
    const QString stem = cleanStem(rules.nameWithoutExtension(fileName), nowMs);
    // The extension stays as it is, unless Windows would refuse the name ("a.": a trailing dot).
    return {rules.folderOf(path), fileName, windowsSafeName(stem + rules.extension(fileName), stem),
            stem + u".torrent"_s};
}

StreamRule errorRule() {
    return {std::nullopt, u"ℹ️ Info/Error: "};
}

} // namespace torrent

TorrentScreenState::TorrentScreenState(QObject* parent)
    : ToolPageState(u"TorrentScreen"_s, parent)
    , m_log(LogModel::Kind::Hashing) {
    m_fields.pieceSizeExponent = u"18"_s;
    _loadSavedUrl();
}

QStringList TorrentScreenState::pieceSizeLabels() {
    QStringList labels;
    for (const auto& size : torrent::pieceSizes())
        labels.append(size.label);
    return labels;
}

QString TorrentScreenState::selectedFileName() const {
    return m_fields.selectedFilePath ? PathRules().lastComponent(*m_fields.selectedFilePath) : QString();
}

QString TorrentScreenState::pieceSizeLabel() const {
    for (const auto& size : torrent::pieceSizes())
        if (size.exponent == m_fields.pieceSizeExponent)
            return size.label;
    return m_fields.pieceSizeExponent;
}

void TorrentScreenState::setPrivate(bool isPrivate) {
    if (isPrivate != m_fields.isPrivate)
        setState([&](Fields& f) { f.isPrivate = isPrivate; });
}

void TorrentScreenState::setPieceSizeExponent(const QString& exponent) {
    const auto& sizes = torrent::pieceSizes();
    const bool offered = std::any_of(sizes.begin(), sizes.end(),
                                     [&](const torrent::PieceSize& s) { return s.exponent == exponent; });
    if (offered && exponent != m_fields.pieceSizeExponent)
        setState([&](Fields& f) { f.pieceSizeExponent = exponent; });
}

void TorrentScreenState::setPieceSizeLabel(const QString& label) {
    for (const auto& size : torrent::pieceSizes())
        if (size.label == label)
            setPieceSizeExponent(size.exponent);
}

QCoro::Task<> TorrentScreenState::_pickFile() {
    const std::optional<QString> file = co_await guarded(services().fileDialogs.get().openFile(std::nullopt));
    if (file)
        setState([&](Fields& f) { f.selectedFilePath = *file; });
}

QCoro::Task<> TorrentScreenState::_startHashing() {
    if (isBusy())
        co_return;
    const QString announceUrl = trimText(m_announceUrl.text());
    if (announceUrl.isEmpty()) {
        showSnackBar(u"กรุณากรอก Announce URL"_s);
        co_return;
    }
    if (!m_fields.selectedFilePath) {
        showSnackBar(u"กรุณาเลือกไฟล์ต้นฉบับ"_s);
        co_return;
    }
    const QString source = *m_fields.selectedFilePath;
    if (refuseRunningJob(source))
        co_return;
    // Busy from here on, so that a second press while the default is being
    // stored cannot start a second run.
    const Run run = beginRun();
    co_await m_announceUrl.rememberAsDefault(announceUrl);
    if (!run.pageAlive())
        co_return;
    Job* job = beginJob(u"สร้างไฟล์ .torrent"_s, PathRules().lastComponent(source), source, m_log.lines()->kind());
    m_log.show(job, true, PageLog::Follow::WhenAsked);
    LogModel* log = job->log();
    log->append(u"🚀 กำลังเตรียมไฟล์และระบบเพื่อสร้าง .torrent..."_s);
    job->progress()->begin();

    bool made = false;
    try {
        ContainerEngine& engine = services().engine.get();
        const PathRules rules;
        const torrent::Names names = torrent::hashingNames(source, services().clock.get().nowMs());
        if (names.newFileName != names.fileName) {
            const QString newPath = rules.join(names.folder, names.newFileName);
            moveWithoutReplacing(source, newPath);
            log->append(u"✏️ เปลี่ยนชื่อไฟล์อัตโนมัติ: "_s + names.newFileName);
            setState([&](Fields& f) { f.selectedFilePath = newPath; });
        }
        // The choices of the moment the run starts; later changes do not reach it.
        ToolRun hashing = mktorrentTool::run({names.folder, names.newFileName, names.outputName, announceUrl,
                                              m_fields.pieceSizeExponent, m_fields.isPrivate});
        hashing.job = job->number();
        if (m_fields.isPrivate)
            log->append(u"🔒 เปิดใช้งาน Private Tracker mode (-p)"_s);
        log->append(u"⚙️ กำลังเริ่ม Hashing..."_s);

        const int exitCode = co_await engine.streamedRun(
            hashing, job,
            [job](const QString& chunk) {
                job->log()->feed(LogModel::Stream::Output, chunk, {});
                job->progress()->follow(chunk, mktorrentTool::progress);
                job->follow(); // only the tool's pieces make the log follow
            },
            [job](const QString& chunk) {
                job->log()->feed(LogModel::Stream::Error, chunk, torrent::errorRule());
                job->follow();
            });
        made = exitCode == 0;
        if (made)
            log->append({u"🎉 สร้างไฟล์ .torrent เสร็จสมบูรณ์!"_s,
                         u"📁 บันทึกไฟล์ไว้ที่: "_s + rules.join(names.folder, names.outputName)});
        else if (!job->stopRequested())
            log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s + QString::number(exitCode) + u')');
    } catch (const std::exception& error) {
        if (!job->stopRequested())
            log->append(u"❌ ไม่สามารถรัน Docker ได้: "_s + describeError(error));
    }
    job->finish(made);
}

} // namespace ruvanta
