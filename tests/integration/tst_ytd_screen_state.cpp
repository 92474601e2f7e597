#include "fake_engine.h"
#include "screens/ytd_screen_state.h"
#include "task_wait.h"
#include "test_services.h"
#include "tool_chunks.h"
#include "tools/ytdlp_tool.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

const QString best = QStringLiteral("Best (ดีที่สุดเท่าที่มี)");
const QString audio = QStringLiteral("Audio Only (MP3)");
const QString original = QStringLiteral("Default (ตามต้นฉบับ)");

// The value the state keeps for the item shown as `label`.
QString valueOf(const ChoiceList& list, const QString& label) {
    for (const Choice& choice : list)
        if (choice.label == label)
            return choice.value;
    return QStringLiteral("no item shown as ") + label;
}
QString quality(const QString& label) {
    return valueOf(YtdScreenState::qualityChoices(), label);
}
QString container(const QString& label) {
    return valueOf(YtdScreenState::containerChoices(), label);
}

const QStringList tail{"--restrict-filenames", "-o", "/downloads/%(title)s_[%(id)s].%(ext)s"};

QJsonObject ruleFor(const QString& url, int exitCode, const QJsonArray& steps = {}) {
    QJsonObject rule = FakeEngine::rule({QStringLiteral("run")}, exitCode, steps);
    rule.insert(QStringLiteral("contains"), QJsonArray{url});
    return rule;
}

} // namespace

class YtdScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    void argumentLists_data() {
        // The values of the items the drop-downs show with these labels.
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("tool");

        const QStringList f1080{"-f", "bestvideo[height<=1080]+bestaudio/best"};
        const QStringList f720{"-f", "bestvideo[height<=720]+bestaudio/best"};
        const QStringList f480{"-f", "bestvideo[height<=480]+bestaudio/best"};
        const QStringList mp3{"-x", "--audio-format", "mp3"};
        const QStringList toMp4{"--remux-video", "mp4"};
        const QStringList toMkv{"--remux-video", "mkv"};
        const QList<std::pair<QString, QStringList>> qualities{
            {best, {}}, {"1080p", f1080}, {"720p", f720}, {"480p", f480}, {audio, mp3}};
        const QList<std::pair<QString, QStringList>> containers{
            {original, {}}, {"MP4", toMp4}, {"MKV", toMkv}};
        const QString url = QStringLiteral("https://v.example/watch?v=1&t=2");
        // The drop-downs show these labels, in this order.
        QStringList qualityLabels;
        for (const auto& row : qualities)
            qualityLabels << row.first;
        QStringList containerLabels;
        for (const auto& row : containers)
            containerLabels << row.first;
        QStringList shown;
        for (const Choice& choice : YtdScreenState::qualityChoices())
            shown << choice.label;
        QCOMPARE(shown, qualityLabels);
        shown.clear();
        for (const Choice& choice : YtdScreenState::containerChoices())
            shown << choice.label;
        QCOMPARE(shown, containerLabels);

        for (const auto& [qualityLabel, qualityArgs] : qualities)
            for (const auto& [containerLabel, containerArgs] : containers)
                QTest::addRow("%s + %s", qPrintable(qualityLabel), qPrintable(containerLabel))
                    << quality(qualityLabel) << container(containerLabel) << QString() << url
                    << qualityArgs + (qualityLabel == audio ? QStringList() : containerArgs) + tail +
                           QStringList{url};

        // The proxy goes through the environment (below), never among the arguments.
        QTest::newRow("proxy") << quality(best) << container("MKV") << "socks5://127.0.0.1:9050" << url
                               << toMkv + tail + QStringList{url};
        QTest::newRow("an address that looks like an option")
            << quality(best) << container("MKV") << QString() << "--exec=touch x"
            << toMkv + tail + QStringList{"--", "--exec=touch x"};
    }

    // Unfinished pieces wait in a folder of their own inside the output
    // folder; yt-dlp heeds its paths only with a relative output template.
    void unfinishedPiecesWaitInTheirOwnFolder() {
        const ToolRun run =
            ytd::downloadRun(QStringLiteral("/home/u/Videos"), {}, quality(best), container("MKV"),
                             QStringLiteral("https://a"), QStringLiteral(".ruvanta-unfinished-5-1"));
        QCOMPARE(run.arguments, (QStringList{"--remux-video", "mkv", "--restrict-filenames", "-P",
                                             "/downloads", "-P", "temp:/downloads/.ruvanta-unfinished-5-1",
                                             "-o", "%(title)s_[%(id)s].%(ext)s", "https://a"}));
        QCOMPARE(run.partialOutputs, QStringList{"/home/u/Videos/.ruvanta-unfinished-5-1"});
    }

    void argumentLists() {
        QFETCH(QString, quality);
        QFETCH(QString, container);
        QFETCH(QString, proxy);
        QFETCH(QString, url);
        QFETCH(QStringList, tool);
        const ToolRun run =
            ytd::downloadRun(QStringLiteral("/home/u/Videos"), proxy, quality, container, url);
        QCOMPARE(run.image, QStringLiteral("zandrivo/my-ytdlp"));
        QCOMPARE(run.hostFolder, QStringLiteral("/home/u/Videos"));
        QCOMPARE(run.containerFolder, QStringLiteral("/downloads"));
        QCOMPARE(run.arguments, tool);
    }

    // yt-dlp takes the proxy from its environment as it takes --proxy; an
    // address without a scheme is HTTP to yt-dlp, so it is here too.
    void theProxyGoesThroughTheEnvironment_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("secrets");
        QTest::newRow("none") << QString() << QString() << QStringList();
        QTest::newRow("no password") << "socks5://127.0.0.1:9050"
                                     << "socks5://127.0.0.1:9050" << QStringList{"socks5://127.0.0.1:9050"};
        QTest::newRow("a user and password")
            << "http://me:pa ss@proxy.example:3128/"
            << "http://me:pa ss@proxy.example:3128/"
            << QStringList{"http://me:pa ss@proxy.example:3128/", "me:pa ss"};
        QTest::newRow("no scheme") << "me:pw@10.0.0.1:8080"
                                   << "http://me:pw@10.0.0.1:8080"
                                   << QStringList{"me:pw@10.0.0.1:8080", "http://me:pw@10.0.0.1:8080",
                                                  "me:pw"};
    }
    void theProxyGoesThroughTheEnvironment() {
        QFETCH(QString, proxy);
        QFETCH(QString, address);
        QFETCH(QStringList, secrets);
        const ToolRun run =
            ytd::downloadRun(QStringLiteral("/v"), proxy, quality(best), container(original), QStringLiteral("https://a"));
        QMap<QString, QString> environment;
        if (!proxy.isEmpty())
            for (const char* name : {"all_proxy", "http_proxy", "https_proxy"})
                environment.insert(QString::fromLatin1(name), address);
        QCOMPARE(run.environment, environment);
        QCOMPARE(run.secrets, secrets);
        const QStringList docker = dockerRunArguments(run, "s", "c", std::nullopt);
        for (const QString& name : environment.keys())
            QVERIFY(docker.join(u' ').contains(QStringLiteral("--env ") + name + QStringLiteral(" --")));
        QVERIFY(proxy.isEmpty() || !docker.join(u' ').contains(proxy));
    }

    // The proxy's password reaches no command line and no screen; the
    // client's environment carries it to yt-dlp.
    void aProxyPasswordIsKeptSecret() {
        TestServices services;
        FakeEngine fake;
        const QString proxy = QStringLiteral("socks5://me:s3cr3t@127.0.0.1:9050");
        fake.setRules({ruleFor(
            "https://a", 1,
            {FakeEngine::err("ERROR: Unable to connect to proxy socks5h://me:s3cr3t@127.0.0.1:9050\n")})});
        YtdScreenState state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(QStringLiteral("https://a"));
        state.setProxyInput(proxy);
        awaitTask(state._startDownload());
        const auto calls = fake.invocations();
        QCOMPARE(calls.size(), 1);
        QVERIFY2(!calls[0].args.join(u' ').contains(QStringLiteral("s3cr3t")),
                 qPrintable(calls[0].args.join(u' ')));
        QCOMPARE(calls[0].passedEnvironment.value(QStringLiteral("all_proxy")), proxy);
        QCOMPARE(calls[0].passedEnvironment.value(QStringLiteral("http_proxy")), proxy);
        QCOMPARE(calls[0].passedEnvironment.value(QStringLiteral("https_proxy")), proxy);
        const QStringList lines = state.log().lines();
        QVERIFY2(lines.filter(QStringLiteral("s3cr3t")).isEmpty(), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.contains(QStringLiteral(
                     "❌ Error: ERROR: Unable to connect to proxy socks5h://***@127.0.0.1:9050")),
                 qPrintable(lines.join(u'\n')));
    }

    // The state keeps values: a shown label is not one, and the start line shows labels.
    void theDropDownsKeepValues() {
        TestServices services;
        YtdScreenState state;
        QCOMPARE(state.selectedQuality(), quality(best));
        QCOMPARE(state.selectedContainer(), container("MKV"));
        state.setSelectedQuality(QStringLiteral("720p"));
        state.setSelectedContainer(original);
        QCOMPARE(state.selectedQuality(), quality(best));
        QCOMPARE(state.selectedContainer(), container("MKV"));
        state.setSelectedQuality(quality(audio));
        QCOMPARE(state.selectedQuality(), quality(audio));
        QCOMPARE(choices::labelOf(YtdScreenState::qualityChoices(), state.selectedQuality()), audio);
    }

    void theUrlList_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("blanks around")
            << "  https://a \r\n\thttps://b\u3000" << QStringList{"https://a", "https://b"};
        QTest::newRow("same address twice")
            << "https://a\nhttps://a" << QStringList{"https://a", "https://a"};
        QTest::newRow("blank lines only") << " \n\n\t\r\n" << QStringList{};
        QTest::newRow("a carriage return alone does not split")
            << "https://a\rhttps://b" << QStringList{"https://a\rhttps://b"};
    }

    void theUrlList() {
        QFETCH(QString, box);
        QFETCH(QStringList, urls);
        QCOMPARE(ytd::urlList(box), urls);
    }

    void theToolsOutput_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<ToolChunks>("chunks");
        QTest::addColumn<QStringList>("after");
        const QString d1 = QStringLiteral("[download]   1.0% of 10MiB");
        const QString d2 = QStringLiteral("[download]   2.0% of 10MiB");
        QTest::newRow("two reports after a report")
            << QStringList{"x", d1} << ToolChunks{outChunk(d1 + "\n" + d2 + "\n")} << QStringList{"x", d2};
        QTest::newRow("a report after another line is appended")
            << QStringList{"[info] x"} << ToolChunks{outChunk(d1)} << QStringList{"[info] x", d1};
        QTest::newRow("another line ends the stretch")
            << QStringList{d1} << ToolChunks{outChunk("[Merger] merging\n" + d2)}
            << QStringList{d1, "[Merger] merging", d2};
        QTest::newRow("a chunk that ends mid-line shows at once")
            << QStringList{} << ToolChunks{outChunk("[youtube] abc: Downloading web")}
            << QStringList{"[youtube] abc: Downloading web"};
        QTest::newRow("and the next chunk ends that line")
            << QStringList{}
            << ToolChunks{outChunk("[youtube] abc: Downloading web"), outChunk("page\n[info] x\n")}
            << QStringList{"[youtube] abc: Downloading webpage", "[info] x"};
        QTest::newRow("a report cut in two still folds")
            << QStringList{"x", d1} << ToolChunks{outChunk("[downlo"), outChunk("ad]   2.0% of 10MiB\n")}
            << QStringList{"x", d2};
        QTest::newRow("blank pieces are dropped, kept ones stay untrimmed")
            << QStringList{} << ToolChunks{outChunk("  \n  two  \n\n")} << QStringList{"  two  "};
        // The downloader redraws its progress after a carriage return, with no line feed until it is done.
        QTest::newRow("redrawn progress is one row")
            << QStringList{"x"}
            << ToolChunks{outChunk("[download] Destination: /downloads/a.mp4\n"), outChunk("\r" + d1),
                          outChunk("\r" + d2), outChunk("\r[download] 100% of 10MiB in 00:00:01\n")}
            << QStringList{"x", "[download] 100% of 10MiB in 00:00:01"};
        QTest::newRow("on an empty log the first report is appended")
            << QStringList{} << ToolChunks{outChunk(d1)} << QStringList{d1};
        QTest::newRow("every error row is marked, a split one once")
            << QStringList{"x"}
            << ToolChunks{errChunk("WARNING: a\nERROR: Unsupp"), errChunk("orted URL: https://b\n")}
            << QStringList{"x", "❌ Error: WARNING: a", "❌ Error: ERROR: Unsupported URL: https://b"};
        QTest::newRow("output and errors keep their own rows")
            << QStringList{"x"}
            << ToolChunks{outChunk("\r" + d1), errChunk("WARNING: slow"), outChunk("\r" + d2),
                          errChunk(" link\n"), outChunk("\n")}
            << QStringList{"x", d2, "❌ Error: WARNING: slow link"};
    }

    void theToolsOutput() {
        QFETCH(QStringList, before);
        QFETCH(ToolChunks, chunks);
        QFETCH(QStringList, after);
        QCOMPARE(afterChunks(before, chunks, ytdlpTool::grammar().output, ytdlpTool::grammar().error), after);
    }

    void checksComeFirstAndTouchNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank box, no folder") << " \n \n" << false << "กรุณากรอก URL วิดีโอ อย่างน้อย 1 ลิงก์";
        QTest::newRow("blank box with a folder") << "\n" << true << "กรุณากรอก URL วิดีโอ อย่างน้อย 1 ลิงก์";
        QTest::newRow("no folder") << "https://a" << false << "กรุณาเลือกโฟลเดอร์ปลายทาง";
    }

    void checksComeFirstAndTouchNothing() {
        QFETCH(QString, box);
        QFETCH(bool, folder);
        QFETCH(QString, message);
        TestServices services;
        FakeEngine fake;
        YtdScreenState state;
        if (folder) {
            services.fileDialogs->answers = {{fake.workFolder()}};
            awaitTask(state._pickDirectory());
        }
        state.statusLog()->lines()->append(QStringLiteral("earlier"));
        state.setUrlInput(box);
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startDownload());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), message);
        QCOMPARE(shown.first().at(1).toInt(), 4000);
        QCOMPARE(state.log().lines(), QStringList{"earlier"});
        QCOMPARE(state.urlInput(), box);
        QVERIFY(!state.isBusy());
        QVERIFY(fake.invocations().isEmpty());
    }

    void aCancelledFolderDialogChangesNothing() {
        TestServices services;
        YtdScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("/first")}, {}};
        awaitTask(state._pickDirectory());
        awaitTask(state._pickDirectory());
        QCOMPARE(state.outputFolder(), std::optional<QString>(QStringLiteral("/first")));
        QCOMPARE(services.fileDialogs->calls.size(), 2);
        QCOMPARE(services.fileDialogs->calls[0].kind, QStringLiteral("chooseFolder"));
    }

    void threeUrlsOfWhichTheSecondFails() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({
            ruleFor("https://a", 0, {FakeEngine::out("[download]  50%\n[download] 100%\n")}),
            ruleFor("https://b", 2, {FakeEngine::err("ERROR: Unsupported URL: https://b\n")}),
            ruleFor("https://c", 0, {FakeEngine::out("[info] done\n")}),
        });
        YtdScreenState state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(QStringLiteral("https://a\n  https://b  \n\nhttps://c\n"));
        state.setProxyInput(QStringLiteral("  http://127.0.0.1:8080 "));
        state.setSelectedQuality(quality("720p"));
        awaitTask(state._startDownload());

        const QString sep = QStringLiteral("-----------------------------------------");
        QCOMPARE(
            state.log().lines(),
            (QStringList{
                "🚀 พบลิงก์ทั้งหมด 3 รายการ กำลังเริ่มคิวดาวน์โหลด...", "🎥 ความละเอียด: 720p | นามสกุลไฟล์: MKV", sep,
                "⏳ [1/3] กำลังดึงข้อมูล: https://a", "[download] 100%", "✅ คิวที่ 1 เสร็จสมบูรณ์!", sep,
                "⏳ [2/3] กำลังดึงข้อมูล: https://b", "❌ Error: ERROR: Unsupported URL: https://b",
                "⚠️ คิวที่ 2 สิ้นสุดด้วยข้อผิดพลาด "
                "(Exit "
                "Code: "
                "2)",
                sep, "⏳ [3/3] กำลังดึงข้อมูล: https://c", "[info] done", "✅ คิวที่ 3 เสร็จสมบูรณ์!", sep,
                "🎉 ดาวน์โหลดครบทั้ง 3 รายการเรียบร้อยแล้ว!"}));
        const auto calls = fake.invocations();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(toolRunOf(calls[1].args),
                 commandPart(ytd::downloadRun(fake.workFolder(), QStringLiteral("http://127.0.0.1:8080"),
                                              quality("720p"), container("MKV"), QStringLiteral("https://b"),
                                              QStringLiteral(".ruvanta-unfinished-1700000000123-2"))));
        // What yt-dlp had not finished waited in a folder of its own, now gone.
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(calls[0].path.startsWith(fake.folder())); // the Docker search path
        // The end of a run: busy cleared, the box emptied, everything else kept.
        QVERIFY(!state.isBusy());
        QCOMPARE(state.urlInput(), QString());
        QCOMPARE(state.proxyInput(), QStringLiteral("  http://127.0.0.1:8080 "));
        QCOMPARE(state.selectedQuality(), quality("720p"));
        QCOMPARE(state.outputFolder(), std::optional<QString>(fake.workFolder()));
    }

    void aChoiceChangedDuringARunAppliesToTheItemsNotYetStarted() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({ruleFor("https://a", 0, {FakeEngine::sleepMs(300)}), ruleFor("https://b", 0)});
        YtdScreenState state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(QStringLiteral("https://a\nhttps://b"));
        auto run = state._startDownload();
        QVERIFY(state.isBusy());
        state.setSelectedContainer(container("MP4"));
        awaitTask(std::move(run));
        const auto calls = fake.invocations();
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls[0].args.contains(QStringLiteral("mkv")));
        QVERIFY(calls[1].args.contains(QStringLiteral("mp4")));
        QCOMPARE(state.log().lines().at(1), QStringLiteral("🎥 ความละเอียด: %1 | นามสกุลไฟล์: MKV").arg(best));
    }

    void whenDockerCannotStartTheQueueIsAbandoned() {
        TestServices services;
        YtdScreenState state;
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        services.fileDialogs->answers = {{QStringLiteral("/tmp")}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(QStringLiteral("https://a\nhttps://b"));
        awaitTask(state._startDownload());
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.size(), 5); // two start lines, one item header, the error
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ ไม่สามารถรันระบบได้: ProcessException: ")));
        QVERIFY(!state.isBusy());
        QCOMPARE(state.urlInput(), QString());
    }

    // A stop ends the download under way and starts no further item.
    void stoppingEndsTheQueue() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(
            {ruleFor(
                 "https://a", 0,
                 {FakeEngine::out("[download]  12.0% of 1.00GiB at 1.00MiB/s ETA 14:20\n"),
                  FakeEngine::write(
                      QStringLiteral("/downloads/.ruvanta-unfinished-1700000000123-1/a.mp4.part"), "half"),
                  FakeEngine::hang()}),
             ruleFor("https://b", 0)});
        YtdScreenState state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state._pickDirectory());
        state.setUrlInput(QStringLiteral("https://a\nhttps://b"));
        auto run = state._startDownload();
        QTRY_VERIFY(state.runProgress()->determinate());
        QCOMPARE(state.runProgress()->text(), QStringLiteral("รายการ 1 จาก 2 · 12% · เหลืออีก 14:20"));

        state.stop();
        awaitTask(std::move(run));
        QTRY_COMPARE(state.job()->state(), Job::State::Stopped);
        QCOMPARE(fake.invocations().size(), 2);
        QCOMPARE(fake.invocations().last().args.mid(0, 2), (QStringList{"rm", "--force"}));
        QCOMPARE(state.log().lines().last(), QStringLiteral("⏹ หยุดโดยผู้ใช้"));
        QVERIFY(state.log().lines().filter(QStringLiteral("คิวที่")).isEmpty());
        QVERIFY(!state.isBusy());
        QCOMPARE(services.engine->liveContainers(), QStringList());
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The queue is the application's job: it goes on to its end without the page.
    void leavingThePageLeavesTheQueueRunningAsAJob() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(
            {ruleFor("https://a", 0,
                     {FakeEngine::out("[download] 10%\n"), FakeEngine::sleepMs(400),
                      FakeEngine::write(QStringLiteral("/downloads/a.mkv"), QStringLiteral("video")),
                      FakeEngine::out("[download] 100%\n")}),
             ruleFor("https://b", 0)});
        auto* state = new YtdScreenState;
        QPointer<YtdScreenState> guard = state;
        services.fileDialogs->answers = {{fake.workFolder()}};
        awaitTask(state->_pickDirectory());
        state->setUrlInput(QStringLiteral("https://a\nhttps://b"));
        auto run = state->_startDownload();
        QTRY_VERIFY(state->log().lines().contains(QStringLiteral("[download] 10%")));
        delete state;
        QVERIFY(!guard);
        QCOMPARE(services.jobs->count(), 1);
        Job* job = services.jobs->at(0);
        QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::State::Done, 10000);
        QVERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/a.mkv")));
        QCOMPARE(fake.invocations().size(), 2);
        QCOMPARE(job->log()->lines().last(), QStringLiteral("🎉 ดาวน์โหลดครบทั้ง 2 รายการเรียบร้อยแล้ว!"));
        QCOMPARE(services.jobs->runningCount(), 0);
    }
};

QTEST_GUILESS_MAIN(YtdScreenStateTest)
#include "tst_ytd_screen_state.moc"
