/*
 * Turns the page's text inputs into a numeric request, runs the sheet maker on the chosen video as
 * a job, and shows the resulting image. _generateThumbnail() reads and checks the inputs, then
 * hands runJob() a body that calls makeSheet(). That coroutine writes its result text through a
 * pointer into the caller's frame, and the page copies it to the status line once the job has
 * ended. sheetNames() derives the output path both for the run and for the display, so the two
 * agree.
 */
#include "thumbnail_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/path_rules.h"
#include "services/snack_bar.h"
#include "services/text_rules.h"
#include "tools/sheet_tool.h"
#include "video_choice.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

#include <limits>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

const QString customWidth = u"custom"_s;

// The start value 99 is at least as large as either base, so a character that is no digit fails
// the last test. The letter 'a' gives 10 in base 16 but -1 in base 10.
int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = 99;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

namespace thumbnail {

std::optional<qint64> readInteger(QStringView text) {
    const QString trimmed = trimText(text);
    QStringView rest(trimmed);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.sliced(1);
    }
    int base = 10;
    // The sign is already off, so "-0x10" reads as -16. A lone "-" or "0x" leaves no digits and
    // gives nothing.
    if (rest.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.sliced(2);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // The magnitude may reach 2^63 only for a negative number.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (const QChar c : rest) {
        const int digit = digitValue(c, base);
        // Tests magnitude * base + digit <= limit without computing the product, which could wrap.
        // For 9223372036854775808 the last digit 8 makes the bound 922337203685477579 when
        // positive, below the magnitude 922337203685477580, so it is refused; with a minus sign
        // the limit is one higher, the bound equals the magnitude and it passes.
        if (digit < 0 || magnitude > (limit - quint64(digit)) / quint64(base))
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // Negated while still unsigned, because 2^63 has no positive qint64 to negate.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

Request readRequest(const QString& columns, const QString& rows, const QString& widthOption,
                    const QString& customWidthText) {
    Request request;
    request.columns = readInteger(columns).value_or(4);
    request.rows = readInteger(rows).value_or(4);
    // The "custom" option is a marker and not a number, so the free text field is read in its
    // place.
    request.width = readInteger(widthOption == customWidth ? customWidthText : widthOption).value_or(1024);
    return request;
}

Names sheetNames(const QString& videoPath) {
    const PathRules rules;
    const QString folder = rules.folderOf(videoPath);
    const QString videoName = rules.lastComponent(videoPath);
    const QString sheetName = rules.nameWithoutExtension(videoName) + u"_thumb.jpg"_s;
    return {folder, videoName, sheetName, rules.join(folder, sheetName)};
}

ToolRun sheetRun(const Names& names, const Request& request) {
    return sheetTool::run(
        {names.videoFolder, names.videoName, names.sheetName, request.columns, request.rows, request.width});
}

// The parameters are taken by value so that the coroutine frame owns them across the wait; only
// `job` and `status` must be kept alive by the caller.
QCoro::Task<Job::Outcome> makeSheet(Job* job, QString source, Request request, QString* status) {
    LogModel* log = job->log();
    const QString width = QString::number(request.width);
    log->append(u"กำลังสร้าง Thumbnail แบบ "_s + request.grid() + u" (ความกว้างรูปรวม "_s + width + u" px)..."_s);
    const Names names = sheetNames(source);
    QString errorText;
    const ToolGrammar grammar = sheetTool::grammar();
    const ToolResult result = co_await job->stream(sheetRun(names, request), grammar, &errorText);
    // Tested before succeeded(), so that a stop is not reported as a Docker error.
    if (result.stopped) {
        *status = Job::stoppedLine();
        co_return Job::Outcome::Stopped;
    }
    if (!result.succeeded()) {
        *status = u"เกิดข้อผิดพลาดจาก Docker:\n"_s + errorText;
        log->append(u"❌ เกิดข้อผิดพลาดจาก Docker (Exit Code: "_s + QString::number(result.exitCode) + u')',
                    LogModel::RowKind::Failure);
        co_return Job::Outcome::Failed;
    }
    *status = u"สร้างเสร็จสมบูรณ์! (รูปกว้างรวม "_s + width + u" px)"_s;
    log->append(u"✅ "_s + *status + u" "_s + PathRules().shown(names.sheetPath), LogModel::RowKind::Success);
    co_return Job::Outcome::Done;
}

} // namespace thumbnail

ThumbnailScreenState::ThumbnailScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent) {
    setStatus(u"กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มต้น"_s);
    m_fields.columnsInput = u"4"_s;
    m_fields.rowsInput = u"4"_s;
    m_fields.selectedWidth = u"1024"_s;
    m_fields.customWidthInput = u"1024"_s;
}

// The values are parsed by readRequest(), so apart from the custom marker each must be text that
// readInteger() accepts.
const ChoiceList& ThumbnailScreenState::widthChoices() {
    static const ChoiceList list{{u"1024"_s, u"1024 px"_s},
                                 {u"1920"_s, u"1920 px"_s},
                                 {u"2048"_s, u"2048 px"_s},
                                 {u"4096"_s, u"4096 px"_s},
                                 {customWidth, u"กำหนดเอง"_s}};
    return list;
}

QUrl ThumbnailScreenState::thumbnailSource() const {
    if (!m_fields.thumbnailPath || !QFileInfo(*m_fields.thumbnailPath).isFile())
        return {};
    QUrl url = QUrl::fromLocalFile(*m_fields.thumbnailPath);
    // A second run on the same video writes to the same path. Only the query, run=1 and then
    // run=2, makes the two addresses differ.
    url.setQuery(u"run="_s + QString::number(m_fields.sheetRevision));
    return url;
}

bool ThumbnailScreenState::isCustomWidth() const {
    return m_fields.selectedWidth == customWidth;
}

// setState() emits changed() without comparing, so the setters compare first; otherwise a view
// writing back the same text would set off needless updates.
void ThumbnailScreenState::setColumnsInput(const QString& text) {
    if (text != m_fields.columnsInput)
        setState([&](Fields& f) { f.columnsInput = text; });
}

void ThumbnailScreenState::setRowsInput(const QString& text) {
    if (text != m_fields.rowsInput)
        setState([&](Fields& f) { f.rowsInput = text; });
}

// A value outside widthChoices() is ignored: "3000" changes nothing here and has to come through
// the custom field.
void ThumbnailScreenState::setSelectedWidth(const QString& option) {
    if (option != m_fields.selectedWidth && choices::offers(widthChoices(), option))
        setState([&](Fields& f) { f.selectedWidth = option; });
}

void ThumbnailScreenState::setCustomWidthInput(const QString& text) {
    if (text != m_fields.customWidthInput)
        setState([&](Fields& f) { f.customWidthInput = text; });
}

QCoro::Task<> ThumbnailScreenState::_pickFile() {
    const std::optional<QString> file = co_await guarded(chooseVideo());
    if (!file)
        co_return;
    setStatus(readyText(*file));
    setState([&](Fields& f) {
        f.selectedFilePath = *file;
        // The sheet on show belongs to the previous video.
        f.thumbnailPath.reset();
    });
}

// Puts the failure on the status line, where the base class would show a snack bar.
void ThumbnailScreenState::reportFailure(const QString& text) {
    setStatus(u"เกิดข้อผิดพลาดในระบบ: "_s + text);
}

QCoro::Task<> ThumbnailScreenState::_generateThumbnail() {
    if (!m_fields.selectedFilePath)
        co_return;
    const thumbnail::Request request = thumbnail::readRequest(
        m_fields.columnsInput, m_fields.rowsInput, m_fields.selectedWidth, m_fields.customWidthInput);
    const QString width = QString::number(request.width);
    if (request.width > thumbnail::maxSheetWidth) {
        services().snackBar.get().show(u"ความกว้างรวมของภาพต้องไม่เกิน "_s +
                                       QString::number(thumbnail::maxSheetWidth) + u" px (ระบุไว้ "_s + width +
                                       u" px)"_s);
        co_return;
    }
    const QString source = *m_fields.selectedFilePath;
    // Built from the parsed numbers, not the typed text, so columns "4" and "0x4", or the 1024
    // preset and a custom 1024, count as the same job.
    const QString key = keyOf(source) + u'\n' + request.grid() + u'\n' + width;
    // runJob() makes the same test, but only after the status line below has been replaced. Asking
    // here leaves the old status in place when the job is refused.
    if (refuseRunningJob(key))
        co_return;
    setStatus(u"กำลังสร้าง Thumbnail แบบ "_s + request.grid() + u" (ความกว้างรูปรวม "_s + width + u" px)..."_s);
    QString status;
    QString* told = &status; // the body writes it; this frame outlives the body
    const JobBody body = [source, request, told](Job* job) {
        return thumbnail::makeSheet(job, source, request, told);
    };
    const JobSpec spec{u"สร้าง Thumbnail"_s,          PathRules().lastComponent(source), key, 1, nullptr, true,
                       PageLog::Follow::EveryChange, u"❌ เกิดข้อผิดพลาดในระบบ: "_s};
    const std::optional<JobEnd> end = co_await runJob(spec, body);
    // Nothing comes back when the job was refused or the page is gone, so no member may be touched
    // past this point.
    if (!end)
        co_return;
    // The stop is tested first because a stopped run can also carry an error text. If neither case
    // applies, the text makeSheet() wrote stands.
    if (end->outcome == Job::Outcome::Stopped)
        status = Job::stoppedLine();
    else if (!end->error.isEmpty())
        status = u"เกิดข้อผิดพลาดในระบบ: "_s + end->error;
    setStatus(status);
    if (end->outcome == Job::Outcome::Done)
        setState([&](Fields& f) {
            // Derived from `source`, copied before the wait, so it names the sheet just made even
            // if another video was picked meanwhile. After a stop or failure the earlier sheet
            // stays.
            f.thumbnailPath = thumbnail::sheetNames(source).sheetPath;
            ++f.sheetRevision;
        });
}

} // namespace ruvanta
