#include "converter_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/signal_wait.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"
#include "video_choice.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <array>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace converter {

Names conversionNames(const QString& sourcePath, const QString& targetFormat) {
    const PathRules rules;
    const QString inputName = rules.lastComponent(sourcePath);
    return {rules.folderOf(sourcePath), inputName,
            rules.nameWithoutExtension(inputName) + u"_converted."_s + targetFormat.toLower()};
}

QString partialName(const Names& names) {
    const PathRules rules;
    const QString stem = rules.nameWithoutExtension(names.outputName);
    const QString extension = rules.extension(names.outputName);
    return freeName(names.sourceFolder, [&](int n) {
        return stem + (n == 1 ? u".partial"_s : u".partial-"_s + QString::number(n)) + extension;
    });
}

ToolRun probeRun(const Names& names) {
    return ffmpegTool::streamsProbe(names.sourceFolder, names.inputName);
}

ToolRun conversionRun(const Names& names, const ffmpegTool::StreamPlan& plan, const QString& partial) {
    return ffmpegTool::remux(names.sourceFolder, names.inputName, plan, partial);
}

std::optional<FileStamp> fileStamp(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile())
        return std::nullopt;
    return FileStamp{file.size(), file.lastModified(), file.metadataChangeTime()};
}

QString streamsSummary(const QList<ffmpegTool::SourceStream>& streams) {
    // Pictures, sound and subtitles are always told; the rest only when there are any.
    struct Kind {
        QString name;
        bool always;
        int count = 0;
    };
    std::array<Kind, 6> kinds{{{u"วิดีโอ"_s, true},
                               {u"เสียง"_s, true},
                               {u"ซับไตเติล"_s, true},
                               {u"ภาพปก"_s, false},
                               {u"ไฟล์แนบ"_s, false},
                               {u"ข้อมูล"_s, false}}};
    for (const ffmpegTool::SourceStream& stream : streams) {
        const std::size_t kind = stream.attachedPicture         ? 3
                                 : stream.type == u"video"      ? 0
                                 : stream.type == u"audio"      ? 1
                                 : stream.type == u"subtitle"   ? 2
                                 : stream.type == u"attachment" ? 4
                                                                : 5;
        ++kinds[kind].count;
    }
    QStringList parts;
    for (const Kind& kind : kinds)
        if (kind.always || kind.count > 0)
            parts << kind.name + u' ' + QString::number(kind.count);
    return parts.join(u" · "_s);
}

PickedProbe::PickedProbe(QString path)
    : m_path(std::move(path))
    , m_stamp(fileStamp(m_path)) {}

QCoro::Task<> PickedProbe::run() {
    if (m_pending || m_media)
        co_return;
    m_pending = true;
    try {
        const PathRules rules;
        // Built before the co_await: GCC 12 may destroy a temporary in that expression twice.
        const Names names{rules.folderOf(m_path), rules.lastComponent(m_path), {}};
        ToolRun probeOfFile = probeRun(names);
        const CollectedResult probe = co_await services().engine.get().collectedRun(std::move(probeOfFile));
        ffmpegTool::ProbedMedia media = ffmpegTool::readProbe(probe.output);
        // An answer without streams is no answer: the conversion probes again.
        if (probe.exitCode == 0 && !media.streams.isEmpty())
            m_media = std::move(media);
    } catch (...) {
        // The start probes again and tells what went wrong in its log.
    }
    m_pending = false;
    Q_EMIT settled();
}

void PickedProbe::adopt(std::optional<FileStamp> stamp, ffmpegTool::ProbedMedia media) {
    if (media.streams.isEmpty())
        return;
    m_stamp = std::move(stamp);
    m_media = std::move(media);
    Q_EMIT settled();
}

QCoro::Task<std::optional<ffmpegTool::ProbedMedia>> PickedProbe::answerFor(Job* job, QString source) {
    if (source != m_path)
        co_return std::nullopt;
    if (m_pending && !job->stopRequested()) {
        // Whichever comes first: the answer, or a stop of the job that waits for it.
        auto* gate = new SignalGate;
        connect(this, &PickedProbe::settled, gate, [gate] { gate->open(true); });
        connect(job, &Job::stopAsked, gate, [gate] { gate->open(false); });
        co_await qCoro(gate, &SignalGate::opened);
        gate->deleteLater();
    }
    if (m_pending || !m_media || !m_stamp || fileStamp(m_path) != m_stamp)
        co_return std::nullopt;
    std::optional<ffmpegTool::ProbedMedia> media = m_media;
    co_return media;
}

QCoro::Task<Job::Outcome> convert(Job* job, QString source, QString format,
                                  std::shared_ptr<PickedProbe> picked) {
    LogModel* log = job->log();
    log->append(u"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)..."_s);
    const Names names = conversionNames(source, format);
    const PathRules rules;
    log->append({u"📁 ตำแหน่งไฟล์: "_s + rules.shown(names.sourceFolder),
                 u"🔄 กำลังแปลง: "_s + names.inputName + u" ➡️ "_s + names.outputName});

    std::optional<ffmpegTool::ProbedMedia> media;
    if (picked)
        media = co_await picked->answerFor(job, source);
    if (job->stopRequested())
        co_return Job::Outcome::Stopped;
    if (!media) {
        const std::optional<FileStamp> stamp = fileStamp(source);
        const CollectedResult probe = co_await job->collect(probeRun(names));
        if (probe.stopped)
            co_return Job::Outcome::Stopped;
        if (probe.exitCode != 0) {
            log->feed(LogModel::Stream::Error, probe.errorOutput, {});
            log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                        QString::number(probe.exitCode) + u')');
            co_return Job::Outcome::Failed;
        }
        media = ffmpegTool::readProbe(probe.output);
        if (picked && picked->path() == source)
            picked->adopt(stamp, *media);
    }
    const ffmpegTool::StreamPlan plan = ffmpegTool::streamPlan(media->streams, format);
    if (!plan.leftOut.isEmpty())
        log->append(u"ℹ️ "_s + format + u" เก็บแทร็กเหล่านี้ไม่ได้ จึงไม่ได้ใส่: "_s + plan.leftOut.join(u", "_s));

    // The output appears only once ffmpeg has succeeded: a failed or stopped
    // run leaves an existing file of that name as it was.
    const QString partial = partialName(names);
    const QString partialPath = rules.join(names.sourceFolder, partial);
    const QString outputPath = rules.join(names.sourceFolder, names.outputName);
    // ffmpeg's "time=" against the duration; an unknown one leaves the bar indeterminate.
    const ToolGrammar grammar = ffmpegTool::grammar(media->duration.value_or(0.0));
    const ToolRun conversion = conversionRun(names, plan, partial);
    ToolResult result;
    // A finished conversion that cannot take its place (the target held open
    // past the retries) stays under its temporary name, and the log says so.
    std::optional<QString> keptAside;
    try {
        result = co_await job->stream(conversion, grammar);
        if (result.succeeded())
            co_await moveReplacing(partialPath, outputPath);
    } catch (const MoveError& error) {
        keptAside = error.description();
    } catch (...) {
        QFile::remove(partialPath);
        throw;
    }
    if (keptAside) {
        log->append(u"⚠️ "_s + *keptAside, LogModel::RowKind::Failure);
        co_return Job::Outcome::DoneWithErrors;
    }
    if (!result.succeeded()) {
        QFile::remove(partialPath);
        if (result.stopped)
            co_return Job::Outcome::Stopped;
        log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                    QString::number(result.exitCode) + u')');
        co_return Job::Outcome::Failed;
    }
    log->append({logSeparator.toString(), u"🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"_s});
    co_return Job::Outcome::Done;
}

} // namespace converter

ConverterScreenState::ConverterScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Terminal) {
    m_fields.targetFormat = u"MP4"_s;
}

const ChoiceList& ConverterScreenState::formatChoices() {
    // The value names the format as the tool's modules and the log do.
    static const ChoiceList list{{u"MP4"_s, u"MP4"_s}, {u"MKV"_s, u"MKV"_s}, {u"WEBM"_s, u"WEBM"_s}};
    return list;
}

void ConverterScreenState::setTargetFormat(const QString& format) {
    if (format != m_fields.targetFormat && choices::offers(formatChoices(), format))
        setState([&](Fields& f) { f.targetFormat = format; });
}

QCoro::Task<> ConverterScreenState::_pickFile() {
    const std::optional<QString> file = co_await guarded(chooseVideo());
    if (!file)
        co_return;
    // What the file holds is read now, so that the start has nothing to wait for.
    const auto probe = std::make_shared<converter::PickedProbe>(*file);
    m_probe = probe;
    // The page shows the newest pick's answer only, whichever probe ends last.
    connect(probe.get(), &converter::PickedProbe::settled, this, &ConverterScreenState::showStreams);
    QCoro::Task<> probing = probe->run(); // under way at once
    setState([&](Fields& f) {
        f.selectedFilePath = *file;
        f.streamsText = streamsNote();
    });
    co_await std::move(probing);
}

QString ConverterScreenState::streamsNote() const {
    if (!m_probe)
        return {};
    if (m_probe->media())
        return converter::streamsSummary(m_probe->media()->streams);
    return m_probe->pending() ? u"กำลังอ่านแทร็กในไฟล์..."_s : u"อ่านแทร็กในไฟล์ไม่ได้ จะลองอีกครั้งเมื่อเริ่มแปลง"_s;
}

void ConverterScreenState::showStreams() {
    const QString text = streamsNote();
    if (text != m_fields.streamsText)
        setState([&](Fields& f) { f.streamsText = text; });
}

QCoro::Task<> ConverterScreenState::_startConversion() {
    if (!m_fields.selectedFilePath) {
        showSnackBar(u"กรุณาเลือกไฟล์วิดีโอต้นฉบับก่อน"_s);
        co_return;
    }
    // The choices of the moment: the run goes on to its end even when the page is left.
    const QString source = *m_fields.selectedFilePath;
    const QString format = m_fields.targetFormat;
    const std::shared_ptr<converter::PickedProbe> picked = m_probe;
    const JobBody body = [source, format, picked](Job* job) {
        return converter::convert(job, source, format, picked);
    };
    const JobSpec spec{u"แปลงไฟล์วิดีโอ"_s,
                       PathRules().lastComponent(source) + u" ➡️ "_s + format,
                       keyOf(source) + u'\n' + format,
                       1,
                       &m_log,
                       true,
                       PageLog::Follow::EveryChange,
                       u"❌ ไม่สามารถรันระบบได้: "_s};
    co_await runJob(spec, body);
}

} // namespace ruvanta
