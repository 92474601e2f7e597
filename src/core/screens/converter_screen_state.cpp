#include "converter_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"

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
    : LogPageState(LogModel::Kind::Terminal, parent) {
    m_fields.targetFormat = u"MP4"_s;
}

const QStringList& ConverterScreenState::formatOptions() {
    static const QStringList options{u"MP4"_s, u"MKV"_s, u"WEBM"_s};
    return options;
}

void ConverterScreenState::setTargetFormat(const QString& format) {
    if (format != m_fields.targetFormat && formatOptions().contains(format))
        setState([&](Fields& f) { f.targetFormat = format; });
}

QCoro::Task<> ConverterScreenState::_pickFile() {
    QPointer<ConverterScreenState> self = this;
    try {
        const FileFilter filter{u"Video files"_s,
                                {u"mp4"_s, u"mkv"_s, u"webm"_s, u"avi"_s, u"mov"_s, u"ts"_s}};
        const std::optional<QString> file = co_await services().fileDialogs.get().openFile(filter);
        if (self && file)
            setState([&](Fields& f) { f.selectedFilePath = *file; });
    } catch (const std::exception& error) {
        if (self)
            showSnackBar(describeError(error));
    }
}

QCoro::Task<> ConverterScreenState::_startConversion() {
    if (!m_fields.selectedFilePath) {
        showSnackBar(u"กรุณาเลือกไฟล์วิดีโอต้นฉบับก่อน"_s);
        co_return;
    }
    setState([](Fields& f) { f.isBusy = true; });
    runProgress()->begin();
    mutableLog().clear();
    appendLines({u"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)..."_s});

    QPointer<ConverterScreenState> self = this;
    // The choices of the moment: the run goes on to its end even when the page is left.
    const QString format = m_fields.targetFormat;
    try {
        ContainerEngine& engine = services().engine.get();
        const converter::Names names = converter::conversionNames(*m_fields.selectedFilePath, format);
        appendLines({u"📁 ตำแหน่งไฟล์: "_s + names.sourceFolder,
                     u"🔄 กำลังแปลง: "_s + names.inputName + u" ➡️ "_s + names.outputName});

        const CollectedResult probe = co_await engine.collectedRun(converter::probeRun(names));
        if (probe.exitCode != 0) {
            if (self) {
                feedAndFollow(LogModel::Stream::Error, probe.errorOutput, {});
                appendLines({u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                             QString::number(probe.exitCode) + u')'});
                setState([](Fields& f) { f.isBusy = false; });
            }
            co_return;
        }
        const ffmpegTool::StreamPlan plan =
            ffmpegTool::streamPlan(ffmpegTool::readStreams(probe.output), format);
        // ffmpeg's "time=" against it; an unknown duration leaves the bar indeterminate.
        const double duration = ffmpegTool::readDuration(probe.output).value_or(0.0);
        if (self && !plan.leftOut.isEmpty())
            appendLines(
                {u"ℹ️ "_s + format + u" เก็บแทร็กเหล่านี้ไม่ได้ จึงไม่ได้ใส่: "_s + plan.leftOut.join(u", "_s)});

        // The output appears only once ffmpeg has succeeded: a failed run
        // leaves an existing file of that name as it was.
        const PathRules rules;
        const QString partial = converter::partialName(names);
        const QString partialPath = rules.join(names.sourceFolder, partial);
        const QString outputPath = rules.join(names.sourceFolder, names.outputName);
        int exitCode = -1;
        try {
            exitCode = co_await engine.streamedRun(
                // Handlers are called only while the receiver exists; none when the page is gone.
                // (They capture a plain pointer: GCC 12 destroys a lambda temporary with a
                // non-trivial capture twice inside a co_await expression.)
                converter::conversionRun(names, plan, partial), self.data(),
                [this](const QString& chunk) { feedAndFollow(LogModel::Stream::Output, chunk, {}); },
                [this, duration](const QString& chunk) {
                    feedAndFollow(LogModel::Stream::Error, chunk, converter::errorRule());
                    runProgress()->follow(
                        chunk, [duration](QStringView row) { return ffmpegTool::progress(row, duration); });
                });
            if (exitCode == 0)
                moveReplacing(partialPath, outputPath);
        } catch (...) {
            QFile::remove(partialPath);
            throw;
        }
        if (exitCode != 0)
            QFile::remove(partialPath);
        if (!self)
            co_return;
        if (exitCode == 0)
            appendLines({logSeparator.toString(), u"🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"_s});
        else
            appendLines({u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                         QString::number(exitCode) + u')'});
    } catch (const std::exception& error) {
        if (self)
            appendLines({u"❌ ไม่สามารถรันระบบได้: "_s + describeError(error)});
    }
    if (!self)
        co_return;
    runProgress()->end();
    setState([](Fields& f) { f.isBusy = false; });
}

} // namespace ruvanta
