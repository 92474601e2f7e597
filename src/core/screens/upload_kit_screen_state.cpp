/*
 * Makes a set of upload files for one chosen video and keeps the result for the view. _startKit()
 * runs the chosen steps as a job with makeKit() as its body; the result travels through a pointer
 * into _startKit()'s own frame and reaches the fields only if the page still exists at the end.
 */
#include "upload_kit_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/path_rules.h"
#include "video_choice.h"

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace uploadKit {

// The result is stored before the stop is looked at, so what kit::make() returned for a stopped
// job still reaches the caller. `result` must stay valid until this task ends.
QCoro::Task<Job::Outcome> makeKit(Job* job, QString source, kit::Steps steps, kit::Result* result) {
    *result = co_await kit::make(job, source, steps);
    if (job->stopRequested())
        co_return Job::Outcome::Stopped;
    job->log()->append({u"🎉 สร้างชุดอัปโหลดเสร็จสมบูรณ์!"_s,
                        u"📁 บันทึกไว้ข้างไฟล์วิดีโอ: "_s + PathRules().shown(PathRules().folderOf(source))});
    co_return Job::Outcome::Done;
}

} // namespace uploadKit

UploadKitScreenState::UploadKitScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Terminal)
    , m_kitSteps(kit::Steps{}) {}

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
    // The old result belongs to the video picked before, so it goes with it.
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
    const kit::Steps steps = m_kitSteps.steps();
    if (!m_kitSteps.any()) {
        showSnackBar(u"กรุณาเลือกอย่างน้อย 1 ขั้นตอน"_s);
        co_return;
    }
    const QString source = *m_fields.selectedFilePath;
    // Asked before the old result is cleared, so a refused start leaves it on show.
    if (refuseRunningJob(keyOf(source)))
        co_return;
    m_kitSteps.rememberTemplate();
    setState([](Fields& f) { f.result = {}; });
    kit::Result result;
    kit::Result* made = &result; // the body writes it; this frame outlives the body
    const JobBody body = [source, steps, made](Job* job) {
        return uploadKit::makeKit(job, source, steps, made);
    };
    const JobSpec spec{u"Upload Kit"_s,
                       PathRules().lastComponent(source),
                       keyOf(source),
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
