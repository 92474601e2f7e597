#include "converter_screen_state.h"

#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/container_engine.h"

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

QStringList conversionArguments(const Names& names) {
    return toolRunArguments(names.sourceFolder, u"/data"_s, u"zandrivo/my-ffmpeg"_s,
                            {u"ffmpeg"_s, u"-y"_s, u"-i"_s, toolFileArgument(names.inputName), u"-c"_s,
                             u"copy"_s, toolFileArgument(names.outputName)});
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
        const QStringList arguments = converter::conversionArguments(names);
        const int exitCode = co_await engine.streamedRun(
            arguments, PathMode::DockerSearchPath, this,
            [this](const QString& chunk) { feedAndFollow(LogModel::Stream::Output, chunk, {}); },
            [this](const QString& chunk) {
                feedAndFollow(LogModel::Stream::Error, chunk, converter::errorRule());
            });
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
