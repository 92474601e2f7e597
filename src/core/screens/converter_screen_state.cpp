#include "converter_screen_state.h"

#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "engine/container_engine.h"
#include "tools/tool_images.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

QList<SourceStream> readStreams(QStringView json) {
    QList<SourceStream> streams;
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).object().value(u"streams"_s).toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject stream = value.toObject();
        streams.append({stream.value(u"index"_s).toInt(), stream.value(u"codec_type"_s).toString(),
                        stream.value(u"codec_name"_s).toString(),
                        stream.value(u"disposition"_s).toObject().value(u"attached_pic"_s).toInt() == 1});
    }
    return streams;
}

ToolRun probeRun(const Names& names) {
    return toolInFolder(toolImages::ffmpeg, names.sourceFolder,
                        {u"ffprobe"_s, u"-v"_s, u"error"_s, u"-show_entries"_s,
                         u"stream=index,codec_type,codec_name:stream_disposition=attached_pic"_s, u"-of"_s,
                         u"json"_s, toolFileArgument(names.inputName)});
}

namespace {

bool isTextSubtitle(const QString& codec) {
    static const QStringList text{u"subrip"_s, u"srt"_s,      u"ass"_s,  u"ssa"_s,
                                  u"webvtt"_s, u"mov_text"_s, u"text"_s, u"microdvd"_s};
    return text.contains(codec);
}

QString streamName(const SourceStream& stream, QStringView kind) {
    return kind.toString() + u" #"_s + QString::number(stream.index) + u" ("_s + stream.codec + u')';
}

} // namespace

StreamPlan streamPlan(const QList<SourceStream>& streams, const QString& targetFormat) {
    const QString target = targetFormat.toUpper();
    const bool mkv = target == u"MKV";
    StreamPlan plan;
    QStringList conversions;
    int output = 0;
    const auto keep = [&](const SourceStream& stream, QStringView codec = {}) {
        plan.arguments << u"-map"_s << u"0:"_s + QString::number(stream.index);
        if (!codec.isEmpty())
            conversions << u"-c:"_s + QString::number(output) << codec.toString();
        ++output;
    };
    for (const SourceStream& stream : streams) {
        if (stream.type == u"video" && stream.attachedPicture && target == u"WEBM")
            plan.leftOut << streamName(stream, u"ภาพปก");
        else if (stream.type == u"video" || stream.type == u"audio")
            keep(stream);
        else if (stream.type == u"subtitle" && mkv)
            keep(stream, stream.codec == u"mov_text" ? u"srt" : u"");
        else if (stream.type == u"subtitle" && isTextSubtitle(stream.codec))
            keep(stream, target == u"MP4" ? u"mov_text" : u"webvtt");
        else if (stream.type == u"subtitle")
            plan.leftOut << streamName(stream, u"ซับไตเติลแบบภาพ");
        else if (stream.type == u"attachment" && mkv)
            keep(stream);
        else if (stream.type == u"attachment")
            plan.leftOut << streamName(stream, u"ไฟล์แนบ");
        else
            plan.leftOut << streamName(stream, u"ข้อมูล");
    }
    plan.arguments << u"-c"_s << u"copy"_s << conversions;
    return plan;
}

ToolRun conversionRun(const Names& names, const StreamPlan& plan, const QString& partial) {
    ToolRun run = toolInFolder(toolImages::ffmpeg, names.sourceFolder,
                               QStringList{u"ffmpeg"_s, u"-y"_s, u"-i"_s, toolFileArgument(names.inputName)} +
                                   plan.arguments + QStringList{toolFileArgument(partial)});
    run.partialOutputs = {PathRules().join(names.sourceFolder, partial)};
    return run;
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
    mutableLog().clear();
    appendLines({u"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)..."_s});

    QPointer<ConverterScreenState> self = this;
    try {
        ContainerEngine& engine = services().engine.get();
        const converter::Names names =
            converter::conversionNames(*m_fields.selectedFilePath, m_fields.targetFormat);
        appendLines({u"📁 ตำแหน่งไฟล์: "_s + names.sourceFolder,
                     u"🔄 กำลังแปลง: "_s + names.inputName + u" ➡️ "_s + names.outputName});

        const CollectedResult probe = co_await engine.collectedRun(converter::probeRun(names));
        if (!self)
            co_return;
        if (probe.exitCode != 0) {
            feedAndFollow(LogModel::Stream::Error, probe.errorOutput, {});
            appendLines({u"⚠️ เกิดข้อผิดพลาด (Exit Code: "_s +
                         QString::number(probe.exitCode) + u')'});
            setState([](Fields& f) { f.isBusy = false; });
            co_return;
        }
        const converter::StreamPlan plan =
            converter::streamPlan(converter::readStreams(probe.output), m_fields.targetFormat);
        if (!plan.leftOut.isEmpty())
            appendLines({u"ℹ️ "_s + m_fields.targetFormat + u" เก็บแทร็กเหล่านี้ไม่ได้ จึงไม่ได้ใส่: "_s +
                         plan.leftOut.join(u", "_s)});

        // The output appears only once ffmpeg has succeeded: a failed run
        // leaves an existing file of that name as it was.
        const PathRules rules;
        const QString partial = converter::partialName(names);
        const QString partialPath = rules.join(names.sourceFolder, partial);
        const QString outputPath = rules.join(names.sourceFolder, names.outputName);
        int exitCode = -1;
        try {
            exitCode = co_await engine.streamedRun(
                converter::conversionRun(names, plan, partial), this,
                [this](const QString& chunk) { feedAndFollow(LogModel::Stream::Output, chunk, {}); },
                [this](const QString& chunk) {
                    feedAndFollow(LogModel::Stream::Error, chunk, converter::errorRule());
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
    if (self)
        setState([](Fields& f) { f.isBusy = false; });
}

} // namespace ruvanta
