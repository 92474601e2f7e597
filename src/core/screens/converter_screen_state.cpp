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

QCoro::Task<Job::Outcome> convert(Job* job, QString source, QString format) {
    LogModel* log = job->log();
    log->append(u"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)..."_s);
    const Names names = conversionNames(source, format);
    log->append({u"📁 ตำแหน่งไฟล์: "_s + names.sourceFolder,
                 u"🔄 กำลังแปลง: "_s + names.inputName + u" ➡️ "_s + names.outputName});

    const CollectedResult probe = co_await job->collect(probeRun(names));
    if (probe.stopped)
        co_return Job::Outcome::Stopped;
    if (probe.exitCode != 0) {
        log->feed(LogModel::Stream::Error, probe.errorOutput, {});
        log->append(u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                    QString::number(probe.exitCode) + u')');
        co_return Job::Outcome::Failed;
    }
    const ffmpegTool::StreamPlan plan = ffmpegTool::streamPlan(ffmpegTool::readStreams(probe.output), format);
    if (!plan.leftOut.isEmpty())
        log->append(u"ℹ️ "_s + format + u" เก็บแทร็กเหล่านี้ไม่ได้ จึงไม่ได้ใส่: "_s + plan.leftOut.join(u", "_s));

    // The output appears only once ffmpeg has succeeded: a failed or stopped
    // run leaves an existing file of that name as it was.
    const PathRules rules;
    const QString partial = partialName(names);
    const QString partialPath = rules.join(names.sourceFolder, partial);
    const QString outputPath = rules.join(names.sourceFolder, names.outputName);
    // ffmpeg's "time=" against the duration; an unknown one leaves the bar indeterminate.
    const ToolGrammar grammar = ffmpegTool::grammar(ffmpegTool::readDuration(probe.output).value_or(0.0));
    const ToolRun conversion = conversionRun(names, plan, partial);
    ToolResult result;
    try {
        result = co_await job->stream(conversion, grammar);
        if (result.succeeded())
            moveReplacing(partialPath, outputPath);
    } catch (...) {
        QFile::remove(partialPath);
        throw;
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
    const JobBody body = [source, format](Job* job) { return converter::convert(job, source, format); };
    const JobSpec spec{u"แปลงไฟล์วิดีโอ"_s,
                       PathRules().lastComponent(source) + u" ➡️ "_s + format,
                       source + u'\n' + format,
                       1,
                       &m_log,
                       true,
                       PageLog::Follow::EveryChange,
                       u"❌ ไม่สามารถรันระบบได้: "_s};
    co_await runJob(spec, body);
}

} // namespace ruvanta
