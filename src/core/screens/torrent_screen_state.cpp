/*
 * Runs the torrent page's jobs: hashing a file into a torrent, checking a torrent against its
 * content, and handing a made torrent to a client. Each start method tests the page's fields,
 * copies what the job needs and gives runJob() a body, so the work can go on after the page is
 * left. The bodies here write to the job's log and do not know the page; hashing reports back
 * through two callbacks. A hand-over needs the torrent that an earlier hashing left in the fields,
 * which a new hashing clears first.
 */
#include "torrent_screen_state.h"

#include "engine/container_engine.h"
#include "page_choices.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/safe_names.h"
#include "services/text_rules.h"
#include "tools/mktorrent_tool.h"
#include "tools/piece_size.h"
#include "torrent/torrent_check.h"
#include "torrent/torrent_file.h"

#include <QFileInfo>

#include <QPointer>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// A folder or a missing path gives no size rather than 0, which would pass for an empty file.
std::optional<qint64> fileBytes(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? std::optional<qint64>(info.size()) : std::nullopt;
}

} // namespace

namespace torrent {

QString cleanStem(QStringView stem, qint64 nowMs) {
    QString clean;
    clean.reserve(stem.size());
    for (const QChar c : stem) {
        const char16_t u = c == u' ' ? u'_' : c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          u == u'-' || u == u'_';
        // The run test looks at what was kept so far, not at the previous input character. In "a &
        // b" the "&" is dropped, the second blank finds "_" already at the end of clean, and the
        // result is "a_b".
        if (!kept || (u == u'_' && clean.endsWith(u'_')))
            continue;
        clean.append(QChar(u));
    }
    // A lone "_" is not empty, so it is replaced here; with nowMs 5000 the name becomes
    // "file_5000".
    const QString fallback = u"file_"_s + QString::number(nowMs);
    return clean == u"_" ? fallback : windowsSafeName(clean, fallback);
}

// Both new names are built on one stem, so the clock is read once by the caller: two readings
// could give the file and its torrent different "file_" names. "/v/My Film.mkv" gives
// "My_Film.mkv" and "My_Film.torrent" in "/v".
Names hashingNames(const QString& path, qint64 nowMs) {
    const PathRules rules;
    const QString fileName = rules.lastComponent(path);
    const QString stem = cleanStem(rules.nameWithoutExtension(fileName), nowMs);
    // The extension stays as it is, unless Windows would refuse the name ("a.": a trailing dot).
    return {rules.folderOf(path), fileName, windowsSafeName(stem + rules.extension(fileName), stem),
            stem + u".torrent"_s};
}

QString checkLine(const torrentCheck::FileReport& file) {
    switch (file.state) {
    case torrentCheck::FileState::Complete:
        return u"✅ ครบ: "_s + file.path;
    case torrentCheck::FileState::Missing:
        return u"❓ ไม่พบหรือไม่ครบ: "_s + file.path;
    case torrentCheck::FileState::Damaged:
        return u"❌ เสียหาย: "_s + file.path + u" (ชิ้นแรกที่ไม่ตรง: "_s + QString::number(file.firstBadPiece) +
               u')';
    case torrentCheck::FileState::Unverified: {
        QStringList pieces;
        for (const int piece : file.uncheckedPieces)
            pieces << QString::number(piece);
        return u"⚠️ ตรวจไม่ครบ: "_s + file.path +
               u" (ชิ้นที่ตรวจไม่ได้เพราะใช้ร่วมกับไฟล์ที่ขาด: "_s + pieces.join(u", "_s) + u')';
    }
    }
    return file.path;
}

// The steps build on each other: the names decide the rename, the size decides the exponent, and
// only exit code 0 leads on to the announce step. What is thrown past this body is logged by
// runJob(). `renamed` must be callable, as it is called without a test; `made` may be empty.
QCoro::Task<Job::Outcome> makeTorrent(Job* job, Hashing hashing, std::function<void(QString)> renamed,
                                      std::function<void(seed::HandOverRequest)> made) {
    LogModel* log = job->log();
    log->append(u"🚀 กำลังเตรียมไฟล์และระบบเพื่อสร้าง .torrent..."_s);
    const PathRules rules;
    const Names names = hashingNames(hashing.source, services().clock.get().nowMs());
    services().engine.get().requireMountable(names.folder); // before the file is renamed
    if (names.newFileName != names.fileName) {
        const QString newPath = rules.join(names.folder, names.newFileName);
        co_await moveWithoutReplacing(hashing.source, newPath);
        log->append(u"✏️ เปลี่ยนชื่อไฟล์อัตโนมัติ: "_s +
                    names.newFileName);
        // Told at once, because a later stop or failure does not undo the rename and the page
        // would keep a path that is gone.
        renamed(newPath);
    }
    const qint64 bytes = QFileInfo(rules.join(names.folder, names.newFileName)).size();
    const QString exponent = pageChoices::exponentFor(hashing.pieceSize, bytes);
    const mktorrentTool::Params params{names.folder, names.newFileName, names.outputName, hashing.announceUrl,
                                       exponent,     hashing.isPrivate, hashing.sourceTag};
    const ToolRun run = mktorrentTool::run(params);
    if (hashing.isPrivate)
        log->append(u"🔒 เปิดใช้งาน Private Tracker mode (-p)"_s);
    if (!hashing.sourceTag.isEmpty())
        log->append(u"🏷️ Source: "_s + hashing.sourceTag);
    if (hashing.pieceSize == pageChoices::autoPieceSize)
        log->append(u"🧩 Piece size อัตโนมัติ: "_s +
                    pieceSize::label(bytes, exponent.toInt()));
    log->append(u"⚙️ กำลังเริ่ม Hashing..."_s);

    const ToolGrammar grammar = mktorrentTool::grammar();
    const ToolResult result = co_await job->stream(run, grammar);
    // Asked before the exit code, so that a run the user stopped is not logged as a tool error,
    // whatever code it ended with.
    if (result.stopped)
        co_return Job::Outcome::Stopped;
    if (result.exitCode != 0) {
        log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                    QString::number(result.exitCode) + u')');
        co_return Job::Outcome::Failed;
    }
    // A finished torrent that cannot take its place (held open past the
    // retries) stays beside it under the name the log gives.
    std::optional<QString> keptAside;
    // Only a MoveError becomes a row of its own and a job done with errors; other exceptions pass
    // on to runJob() as a failure.
    try {
        co_await mktorrentTool::writeAnnounce(params);
    } catch (const MoveError& error) {
        keptAside = error.description();
    }
    // Ends before `made` is called, so the page offers no torrent for a hand-over when the
    // finished one is not in its place.
    if (keptAside) {
        log->append(u"⚠️ "_s + *keptAside, LogModel::RowKind::Failure);
        co_return Job::Outcome::DoneWithErrors;
    }
    const QString torrentPath = rules.join(names.folder, names.outputName);
    log->append({u"🎉 สร้างไฟล์ .torrent เสร็จสมบูรณ์!"_s, u"📁 บันทึกไฟล์ไว้ที่: "_s + rules.shown(torrentPath)});
    if (made)
        made({torrentPath, names.folder});
    co_return Job::Outcome::Done;
}

// The paths are taken by value, because the coroutine goes on after the call that started it
// returns and references could dangle across the wait.
QCoro::Task<Job::Outcome> checkTorrent(Job* job, QString torrentPath, QString contentPath) {
    LogModel* log = job->log();
    const PathRules rules;
    log->append(
        {u"🔎 กำลังตรวจไฟล์กับ "_s + rules.lastComponent(torrentPath), u"📁 "_s + rules.shown(contentPath)});
    // The job owns the checker: it lives as long as the job is listed.
    auto* checker = new torrentCheck::TorrentChecker(job);
    // Both connections are made before the check starts, so that no early stop or progress is
    // missed.
    QObject::connect(job, &Job::stopAsked, checker, &torrentCheck::TorrentChecker::stop);
    QObject::connect(checker, &torrentCheck::TorrentChecker::progress, job, [job](int done, int total) {
        // A total of 0 would make the fraction 0/0, which is not a number; 3 done of 12 reports
        // 0.25.
        if (total > 0)
            job->progress()->report({double(done) / total, std::nullopt});
    });
    const std::optional<torrentCheck::Report> report =
        co_await torrentCheck::check(checker, torrentPath, contentPath);
    // An empty report is taken as a stop; a failure has to arrive as an exception instead.
    if (!report)
        co_return Job::Outcome::Stopped;
    for (const torrentCheck::FileReport& file : report->files)
        log->append(checkLine(file),
                    file.state == torrentCheck::FileState::Complete  ? LogModel::RowKind::Success
                    : file.state == torrentCheck::FileState::Damaged ? LogModel::RowKind::Failure
                                                                     : LogModel::RowKind::Info);
    // Both tests are needed: a missing or unverified file leaves the content unproven even when
    // badPieces is 0.
    const bool intact = report->badPieces == 0 &&
                        std::all_of(report->files.begin(), report->files.end(), [](const auto& file) {
                            return file.state == torrentCheck::FileState::Complete;
                        });
    log->append(intact ? u"🎉 ไฟล์ครบและถูกต้องทุกชิ้น ("_s + QString::number(report->pieces) + u" ชิ้น)"_s
                       : u"⚠️ พบชิ้นที่ไม่ตรง "_s +
                             QString::number(report->badPieces) + u" จาก "_s +
                             QString::number(report->pieces) + u" ชิ้น"_s);
    co_return Job::Outcome::Done;
}

} // namespace torrent

// canHandOver depends on the client too, so its change is passed on as the page's own; otherwise
// the view would keep the old value. The stored URL loads in the background, as a QCoro task
// starts at once and is not awaited here.
TorrentScreenState::TorrentScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Hashing) {
    connect(&m_client, &ClientSetupField::changed, this, &TorrentScreenState::changed);
    m_fields.pieceSizeExponent = u"18"_s;
    m_fields.sourceTag = pageChoices::savedSource();
    _loadSavedUrl();
}

ChoiceList TorrentScreenState::pieceSizeChoices() const {
    ChoiceList list;
    for (const pieceSize::Choice& choice : pieceSize::choices())
        list.append({choice.value, choice.shownLabel(m_fields.selectedFileBytes)});
    return list;
}

QString TorrentScreenState::madeTorrentName() const {
    return m_fields.madeTorrent ? PathRules().lastComponent(m_fields.madeTorrent->torrentPath) : QString();
}

QString TorrentScreenState::selectedFileName() const {
    return m_fields.selectedFilePath ? PathRules().lastComponent(*m_fields.selectedFilePath) : QString();
}

// An equal tag emits nothing, so a view that writes back what it reads starts no further round.
// Blanks around the tag stay here and are trimmed when hashing starts.
void TorrentScreenState::setSourceTag(const QString& tag) {
    if (tag != m_fields.sourceTag)
        setState([&](Fields& f) { f.sourceTag = tag; });
}

void TorrentScreenState::setPrivate(bool isPrivate) {
    if (isPrivate != m_fields.isPrivate)
        setState([&](Fields& f) { f.isPrivate = isPrivate; });
}

// A value that choiceOf() does not know is ignored without a message.
void TorrentScreenState::setPieceSizeExponent(const QString& exponent) {
    if (pieceSize::choiceOf(exponent) && exponent != m_fields.pieceSizeExponent)
        setState([&](Fields& f) { f.pieceSizeExponent = exponent; });
}

// guarded() gives nothing for a cancelled dialog, a failed one or a page that is gone, so the one
// test also protects the use of `this` after the wait. Path and size change together, or the view
// could see the new path with the old size.
QCoro::Task<> TorrentScreenState::_pickFile() {
    const std::optional<QString> file = co_await guarded(services().fileDialogs.get().openFile(std::nullopt));
    if (file)
        setState([&](Fields& f) {
            f.selectedFilePath = *file;
            f.selectedFileBytes = fileBytes(*file);
        });
}

QCoro::Task<> TorrentScreenState::_pickCheckTorrent() {
    FileFilter torrents;
    torrents.name = u"Torrent Files"_s;
    torrents.extensions = QStringList{u"torrent"_s};
    const std::optional<QString> file = co_await guarded(services().fileDialogs.get().openFile(torrents));
    if (!file)
        co_return;
    // A torrent usually lies beside what it describes: under the name it holds
    // (this application's torrents: "X.torrent" of "X.mkv"), or named alike
    // (mktorrent's own: "X.mkv.torrent"). A name without extension is the
    // torrent itself; "." and ".." hold it.
    const PathRules rules;
    const QString folder = rules.folderOf(*file);
    QStringList candidates;
    try {
        const QString held = torrentCheck::readTorrent(*file).name;
        // A held name with a separator could lead out of the torrent's folder, so it is passed
        // over; both kinds count, whatever the host uses.
        if (!held.contains(u'/') && !held.contains(u'\\'))
            candidates.append(held);
    } catch (const std::exception&) {
        // the check itself says why the torrent cannot be read
    }
    const QString name = rules.lastComponent(*file);
    if (const QString stem = rules.nameWithoutExtension(name); stem != name)
        candidates.append(stem);
    QString beside;
    // The first candidate that exists wins, so the name held in the torrent goes before the one
    // taken from its file name.
    for (const QString& candidate : std::as_const(candidates))
        if (candidate != u"." && candidate != u".." && !candidate.isEmpty() &&
            QFileInfo::exists(rules.join(folder, candidate))) {
            beside = rules.join(folder, candidate);
            break;
        }
    setState([&](Fields& f) {
        f.checkTorrentPath = *file;
        // A content path already set stays, so picking the torrent second does not undo the user's
        // choice.
        if (f.checkContentPath.isEmpty() && !beside.isEmpty())
            f.checkContentPath = beside;
    });
}

QCoro::Task<> TorrentScreenState::_pickCheckContent(bool folder) {
    FileDialogs& dialogs = services().fileDialogs.get();
    // Picked before the co_await: GCC 12 crashes destroying a task that ?: picks inside one.
    QCoro::Task<std::optional<QString>> asked =
        folder ? dialogs.chooseFolder() : dialogs.openFile(std::nullopt);
    const std::optional<QString> path = co_await guarded(std::move(asked));
    if (path)
        setState([&](Fields& f) { f.checkContentPath = *path; });
}

QCoro::Task<> TorrentScreenState::_startCheck() {
    if (isBusy())
        co_return;
    if (m_fields.checkTorrentPath.isEmpty() || m_fields.checkContentPath.isEmpty()) {
        showSnackBar(u"กรุณาเลือกไฟล์ .torrent และไฟล์หรือโฟลเดอร์ที่จะตรวจ"_s);
        co_return;
    }
    const QString torrentPath = m_fields.checkTorrentPath;
    const QString contentPath = m_fields.checkContentPath;
    // The lambda is no coroutine itself: it copies its captures into checkTorrent()'s parameters,
    // which live in that task's frame. Were it one, it would read them from the lambda object
    // after each wait, and that object might be gone.
    const JobBody body = [torrentPath, contentPath](Job* job) {
        return torrent::checkTorrent(job, torrentPath, contentPath);
    };
    // The key holds both paths, so the same torrent with other content is another job; "check"
    // keeps it apart from the hashing key, which is a bare path.
    const JobSpec spec{u"ตรวจไฟล์กับ .torrent"_s,
                       PathRules().lastComponent(torrentPath),
                       u"check\n"_s + keyOf(torrentPath) + u'\n' + keyOf(contentPath),
                       1,
                       &m_log,
                       true,
                       PageLog::Follow::EveryChange,
                       u"❌ "_s};
    co_await runJob(spec, body);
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
    // runJob() refuses the key too, but by then the source tag and URL would be stored and the
    // last torrent forgotten.
    if (refuseRunningJob(keyOf(source)))
        co_return;
    // Busy from here on, so that a second press while the default is being
    // stored cannot start a second run.
    const Run run = beginRun();
    const QString sourceTag = trimText(m_fields.sourceTag);
    pageChoices::rememberSource(sourceTag);
    co_await m_announceUrl.rememberAsDefault(announceUrl);
    // The page may have been deleted during the wait, so no member may be read before this test.
    if (!run.pageAlive())
        co_return;
    // The choices of the moment the run starts; later changes do not reach it.
    const torrent::Hashing hashing{source, announceUrl, m_fields.pieceSizeExponent, m_fields.isPrivate,
                                   sourceTag};
    // The job may outlive the page, so the callbacks hold a QPointer, which turns null with the
    // page, instead of `this`.
    const QPointer<TorrentScreenState> page = this;
    const std::function<void(QString)> renamed = [page](const QString& newPath) {
        if (page)
            page->setState([&](Fields& f) { f.selectedFilePath = newPath; });
    };
    const std::function<void(seed::HandOverRequest)> made = [page](const seed::HandOverRequest& request) {
        if (page)
            page->setState([&](Fields& f) { f.madeTorrent = request; });
    };
    // The torrent to hand over is the one this run makes, or none when it fails.
    setState([](Fields& f) { f.madeTorrent.reset(); });
    const JobBody body = [hashing, renamed, made](Job* job) {
        return torrent::makeTorrent(job, hashing, renamed, made);
    };
    const JobSpec spec{
        u"สร้างไฟล์ .torrent"_s,      PathRules().lastComponent(source), keyOf(source), 1, &m_log, true,
        PageLog::Follow::WhenAsked, u"❌ ไม่สามารถรัน Docker ได้: "_s};
    co_await runJob(spec, body);
}

// Tests the conditions of canHandOver again, because the call can come whatever the view shows,
// and tells the user which part is missing.
QCoro::Task<> TorrentScreenState::_handOver() {
    if (isBusy())
        co_return;
    if (!m_client.isSetUp()) {
        showSnackBar(u"กรุณาตั้งค่าโปรแกรม Torrent ก่อน"_s);
        co_return;
    }
    if (!m_fields.madeTorrent) {
        showSnackBar(u"กรุณาสร้างไฟล์ .torrent ก่อน"_s);
        co_return;
    }
    // A copy for the job, which may still run when the page and its madeTorrent are gone.
    const seed::HandOverRequest request = *m_fields.madeTorrent;
    const JobBody body = [request](Job* job) { return clientSetup::handOver(job, request); };
    // The page's log keeps the hashing rows above the hand-over's.
    const JobSpec spec{u"ส่งให้โปรแกรม Torrent"_s,
                       PathRules().lastComponent(request.torrentPath),
                       u"seed\n"_s + keyOf(request.torrentPath),
                       1,
                       &m_log,
                       false,
                       PageLog::Follow::EveryChange,
                       u"❌ "_s};
    co_await runJob(spec, body);
}

} // namespace ruvanta
