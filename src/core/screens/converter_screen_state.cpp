#include "converter_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"
#include "video_choice.h"

#include <QFile>
#include <QPointer>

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
    QString name = stem + u".partial"_s + extension;
    for (int n = 2; pathIsTaken(rules.join(names.sourceFolder, name)); ++n)
        name = stem + u".partial-"_s + QString::number(n) + extension;
    return name;
}

ToolRun probeRun(const Names& names) {
    return ffmpegTool::streamsProbe(names.sourceFolder, names.inputName);
}

ToolRun conversionRun(const Names& names, const ffmpegTool::StreamPlan& plan, const QString& partial) {
    return ffmpegTool::remux(names.sourceFolder, names.inputName, plan, partial);
}

StreamRule errorRule() {
    // Measured once, not at every line.
    static constexpr QStringView frame = u"frame=";
    static constexpr QStringView size = u"size=";
    return {ReplaceRule{[](QStringView line) { return holds(line, frame) || holds(line, size); },
                        [](QStringView newest) { return holds(newest, frame); }},
            {}};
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
    if (file)
        setState([&](Fields& f) { f.selectedFilePath = *file; });
}

QCoro::Task<> ConverterScreenState::_startConversion() {
    if (!m_fields.selectedFilePath) {
        showSnackBar(u"กรุณาเลือกไฟล์วิดีโอต้นฉบับก่อน"_s);
        co_return;
    }
    // The choices of the moment: the run goes on to its end even when the page is left.
    const QString source = *m_fields.selectedFilePath;
    const QString format = m_fields.targetFormat;
    const QString key = source + u'\n' + format;
    if (refuseRunningJob(key))
        co_return;
    const Run run = beginRun();
    Job* job = beginJob(u"แปลงไฟล์วิดีโอ"_s, PathRules().lastComponent(source) + u" ➡️ "_s + format, key,
                        m_log.lines()->kind());
    m_log.show(job, true, PageLog::Follow::EveryChange);
    LogModel* log = job->log();
    job->progress()->begin();
    log->append(u"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)..."_s);

    bool converted = false;
    try {
        ContainerEngine& engine = services().engine.get();
        const converter::Names names = converter::conversionNames(source, format);
        log->append({u"📁 ตำแหน่งไฟล์: "_s + names.sourceFolder,
                     u"🔄 กำลังแปลง: "_s + names.inputName + u" ➡️ "_s + names.outputName});

        ToolRun probeRun = converter::probeRun(names);
        probeRun.job = job->number();
        const CollectedResult probe = co_await engine.collectedRun(probeRun);
        if (probe.exitCode != 0 && !job->stopRequested()) {
            log->feed(LogModel::Stream::Error, probe.errorOutput, {});
            log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                        QString::number(probe.exitCode) + u')');
        }
        if (probe.exitCode == 0 && !job->stopRequested()) {
            const ffmpegTool::StreamPlan plan =
                ffmpegTool::streamPlan(ffmpegTool::readStreams(probe.output), format);
            // ffmpeg's "time=" against it; an unknown duration leaves the bar indeterminate.
            const double duration = ffmpegTool::readDuration(probe.output).value_or(0.0);
            if (!plan.leftOut.isEmpty())
                log->append(u"ℹ️ "_s + format + u" เก็บแทร็กเหล่านี้ไม่ได้ จึงไม่ได้ใส่: "_s +
                            plan.leftOut.join(u", "_s));

            // The output appears only once ffmpeg has succeeded: a failed or
            // stopped run leaves an existing file of that name as it was.
            const PathRules rules;
            const QString partial = converter::partialName(names);
            const QString partialPath = rules.join(names.sourceFolder, partial);
            const QString outputPath = rules.join(names.sourceFolder, names.outputName);
            ToolRun conversion = converter::conversionRun(names, plan, partial);
            conversion.job = job->number();
            int exitCode = -1;
            try {
                // (The handlers capture plain pointers: GCC 12 destroys a lambda temporary
                // with a non-trivial capture twice inside a co_await expression.)
                exitCode = co_await engine.streamedRun(
                    conversion, job,
                    [log](const QString& chunk) { log->feed(LogModel::Stream::Output, chunk, {}); },
                    [job, duration](const QString& chunk) {
                        job->log()->feed(LogModel::Stream::Error, chunk, converter::errorRule());
                        job->progress()->follow(chunk, [duration](QStringView row) {
                            return ffmpegTool::progress(row, duration);
                        });
                    });
                if (exitCode == 0)
                    moveReplacing(partialPath, outputPath);
            } catch (...) {
                QFile::remove(partialPath);
                throw;
            }
            if (exitCode != 0)
                QFile::remove(partialPath);
            converted = exitCode == 0;
            if (converted)
                log->append({logSeparator.toString(), u"🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"_s});
            else if (!job->stopRequested())
                log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                            QString::number(exitCode) + u')');
        }
    } catch (const std::exception& error) {
        if (!job->stopRequested())
            log->append(u"❌ ไม่สามารถรันระบบได้: "_s + describeError(error));
    }
    job->finish(converted);
}

} // namespace ruvanta
