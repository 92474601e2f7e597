#include "upload_kit_screen_state.h"

#include "engine/container_engine.h"
#include "page_choices.h"
#include "registry/app_services.h"
#include "services/path_rules.h"
#include "video_choice.h"

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace uploadKit {

QCoro::Task<Job::Outcome> makeKit(Job* job, QString source, kit::Steps steps, kit::Result* result) {
    *result = co_await kit::make(services().engine.get(), job, source, steps);
    if (job->stopRequested())
        co_return Job::Outcome::Stopped;
    job->log()->append(
        {u"🎉 สร้างชุดอัปโหลดเสร็จสมบูรณ์!"_s, u"📁 บันทึกไว้ข้างไฟล์วิดีโอ: "_s + PathRules().folderOf(source)});
    co_return Job::Outcome::Done;
}

} // namespace uploadKit

UploadKitScreenState::UploadKitScreenState(QObject* parent)
    : ToolPageState(u"UploadKitScreen"_s, parent)
    , m_log(LogModel::Kind::Terminal) {
    m_fields.steps.descriptionTemplate = pageChoices::savedKitTemplate();
}

void UploadKitScreenState::setMediaInfoStep(bool on) {
    if (on != m_fields.steps.mediaInfo)
        setState([&](Fields& f) { f.steps.mediaInfo = on; });
}

void UploadKitScreenState::setScreenshotsStep(bool on) {
    if (on != m_fields.steps.screenshots)
        setState([&](Fields& f) { f.steps.screenshots = on; });
}

void UploadKitScreenState::setScreenshotCount(int count) {
    count = std::clamp(count, kit::fewestScreenshots, kit::mostScreenshots);
    if (count != m_fields.steps.screenshotCount)
        setState([&](Fields& f) { f.steps.screenshotCount = count; });
}

void UploadKitScreenState::setDescriptionStep(bool on) {
    if (on != m_fields.steps.description)
        setState([&](Fields& f) { f.steps.description = on; });
}

void UploadKitScreenState::setDescriptionTemplate(const QString& text) {
    if (text != m_fields.steps.descriptionTemplate)
        setState([&](Fields& f) { f.steps.descriptionTemplate = text; });
}

void UploadKitScreenState::resetTemplate() {
    setDescriptionTemplate(kit::defaultDescriptionTemplate());
}

QUrl UploadKitScreenState::stillSource(const QString& path) const {
    if (path.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(u"kit="_s + QString::number(m_fields.revision));
    return url;
}

void UploadKitScreenState::copyDescription() {
    if (m_fields.result.descriptionText.isEmpty())
        return;
    services().clipboard.get().setText(m_fields.result.descriptionText);
    showSnackBar(u"คัดลอกคำอธิบายแล้ว"_s);
}

QCoro::Task<> UploadKitScreenState::_pickFile() {
    const std::optional<QString> file = co_await guarded(chooseVideo());
    if (!file)
        co_return;
    setState([&](Fields& f) {
        f.selectedFilePath = *file;
        f.result = {};
    });
}

QCoro::Task<> UploadKitScreenState::_startKit() {
    if (isBusy())
        co_return;
    if (!m_fields.selectedFilePath) {
        showSnackBar(u"กรุณาเลือกไฟล์วิดีโอก่อน"_s);
        co_return;
    }
    const kit::Steps steps = m_fields.steps;
    if (!steps.mediaInfo && !steps.screenshots && !steps.description) {
        showSnackBar(u"กรุณาเลือกอย่างน้อย 1 ขั้นตอน"_s);
        co_return;
    }
    const QString source = *m_fields.selectedFilePath;
    if (refuseRunningJob(source))
        co_return;
    if (steps.description)
        pageChoices::rememberKitTemplate(steps.descriptionTemplate);
    setState([](Fields& f) { f.result = {}; });
    kit::Result result;
    kit::Result* made = &result; // the body writes it; this frame outlives the body
    const JobBody body = [source, steps, made](Job* job) {
        return uploadKit::makeKit(job, source, steps, made);
    };
    const JobSpec spec{u"Upload Kit"_s,
                       PathRules().lastComponent(source),
                       source,
                       1,
                       &m_log,
                       true,
                       PageLog::Follow::EveryChange,
                       u"❌ สร้างชุดอัปโหลดไม่สำเร็จ: "_s};
    const std::optional<JobEnd> end = co_await runJob(spec, body);
    if (!end)
        co_return;
    // What was made before a stop or a failure is still shown: each file is whole.
    setState([&](Fields& f) {
        f.result = result;
        ++f.revision;
    });
}

} // namespace ruvanta
