/*
 * Runs the container engine against a fake `docker` and checks what a caller can observe: exit
 * codes, decoded text, errors, live containers and files on disk. A test scripts the fake with
 * rules, starts a run on the engine, waits for its coroutine with awaitTask, then compares the
 * result with the invocations the fake recorded. Collected runs hand back their text at the end,
 * while streamed runs pass it to handlers as it arrives. The stop tests must first wait until the
 * fake shows its containers, because a stop sent earlier would test something else. Some tests
 * change state of the whole process, such as PATH or the supplementary groups.
 */
#include "engine/container_engine.h"
#include "fake_engine.h"
#include "task_wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <optional>
#include <vector>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <unistd.h>
#endif

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

namespace {

// `stream` holds "out" or "err", so one list can show how the two streams interleaved.
struct Chunk {
    QString stream;
    QString text;
};

// Collects the chunks of a streamed run in arrival order.
class ChunkLog : public QObject {
public:
    QList<Chunk> chunks;
    // The handler captures `this`, so the log must outlive the deliveries. The tests also pass the
    // log as the receiver of the run. toString copies the text, because a QStringView owns nothing
    // and may dangle once the handler returns.
    ContainerEngine::ChunkHandler out() {
        return [this](QStringView text) { chunks.append({QStringLiteral("out"), text.toString()}); };
    }
    ContainerEngine::ChunkHandler err() {
        return [this](QStringView text) { chunks.append({QStringLiteral("err"), text.toString()}); };
    }
    // Where a chunk ends depends on timing. Tests that care about the text and not its pieces
    // compare this joined form, which keeps the arrival order within one stream.
    QString joined(const QString& stream) const {
        QString text;
        for (const auto& chunk : chunks)
            if (chunk.stream == stream)
                text += chunk.text;
        return text;
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table of the
// test with the same name before it, so the two must be renamed together.
class ContainerEngineTest : public QObject {
    Q_OBJECT
private slots:
    void collectedRunGivesExitCodeAndBothOutputs() {
        FakeEngine fake;
        // A rule gives the arguments to match, the exit code and the steps to play. Exit code 3
        // shows that a failing tool is an ordinary result here, not an exception.
        fake.setRules({FakeEngine::rule(
            {"-v"}, 3, {FakeEngine::out("Docker version 99\n"), FakeEngine::err("warn\n")})});
        ContainerEngine engine(currentHost(), {});
        const auto result =
            awaitTask(engine.collectedRun({QStringLiteral("-v")}, PathMode::DockerSearchPath));
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.output, QStringLiteral("Docker version 99\n"));
        QCOMPARE(result.errorOutput, QStringLiteral("warn\n"));
    }

    void argumentsReachTheProgramUntouched() {
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        ContainerEngine engine(currentHost(), {});
        // The user is set by hand so that the expected command line does not depend on the account
        // that runs the test.
        engine.setContainerUser(ContainerUser{QStringLiteral("1000:1000"), {"27", "1002"}});
        ToolRun run;
        run.image = QStringLiteral("zandrivo/my-ytdlp");
        run.hostFolder = QStringLiteral("/v/my clips");
        run.containerFolder = QStringLiteral("/downloads");
        // These arguments mean something to a shell. Had one come between the engine and the
        // program, `touch` would have made a file named pwned in the current folder, which is
        // looked for below.
        run.arguments = {QStringLiteral("https://x/watch?v=1&list=2"),
                         QStringLiteral("$(touch pwned); `id` 'q' \"d\" *")};
        QCOMPARE(awaitTask(engine.collectedRun(run)).exitCode, 0);
        QCOMPARE(fake.invocations().size(), 1);
        const QStringList args = fake.invocations().first().args;
        // The name comes after "run", "--rm" and "--name", at index 3. Its last part is made by
        // the engine, so the test reads the name back, checks its prefix and puts it into the
        // expected list. value() gives an empty string when the list is too short, where at()
        // would assert.
        const QString name = args.value(3);
        QVERIFY2(name.startsWith(QStringLiteral("ruvanta-") + engine.session() + u'-'), qPrintable(name));
        QCOMPARE(args,
                 (QStringList{"run", "--rm", "--name", name, "--label",
                              "app.ruvanta.session=" + engine.session(), "--user", "1000:1000", "--group-add",
                              "27", "--group-add", "1002", "--env", "HOME=/tmp", "--mount",
                              "type=bind,\"source=/v/my clips\",target=/downloads", "zandrivo/my-ytdlp"} +
                  run.arguments));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(engine.liveContainers().isEmpty());
    }

    // On Linux the containers run as the application's user with its
    // supplementary groups: a folder shared through a group stays writable.
    void theUsersGroupsReachTheContainers() {
#ifndef Q_OS_LINUX
        QSKIP("Docker Desktop maps ownership itself");
#else
        // As root the test gives itself groups to find; another user has its own.
        const int count = getgroups(0, nullptr);
        // getgroups with a size of 0 stores nothing and returns the count, which sizes the buffer
        // for the second call. The max keeps a result of -1 from becoming an enormous size.
        std::vector<gid_t> saved(size_t(std::max(count, 0)));
        QVERIFY(getgroups(count, saved.data()) == count);
        const bool root = geteuid() == 0;
        if (root) {
            // The list holds the primary group and 4242 twice on purpose. The engine is expected
            // to leave out the first and merge the second, which gives 4242 and 4343.
            const std::vector<gid_t> given{getgid(), 4242, 4343, 4242};
            QCOMPARE(setgroups(given.size(), given.data()), 0);
        }
        // A failed QVERIFY or QCOMPARE returns from the function at once. The guard puts the old
        // groups back on that path too, so later tests in this process do not inherit the invented
        // ones.
        const auto restore = qScopeGuard([&] {
            if (root)
                setgroups(saved.size(), saved.data());
        });
        QStringList expected;
        if (root) {
            expected = {QStringLiteral("4242"), QStringLiteral("4343")};
        } else {
            // Works out by itself what the engine should report: ascending, without duplicates and
            // without the primary group. The sort must come first because std::unique merges only
            // neighbours. With primary group 1000, the groups 1000, 27, 27 give just "27".
            std::vector<gid_t> own = saved;
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            for (const gid_t group : own)
                if (group != getgid())
                    expected << QString::number(group);
        }

        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        // No setContainerUser here: the engine has to find the user and groups itself, so the
        // groups above must be in place before it is built.
        ContainerEngine engine(currentHost(), {});
        QVERIFY(engine.containerUser());
        QCOMPARE(engine.containerUser()->id, QStringLiteral("%1:%2").arg(getuid()).arg(getgid()));
        QCOMPARE(engine.containerUser()->groups, expected);
        QCOMPARE(awaitTask(engine.collectedRun(ToolRun{"img", fake.workFolder(), "/data", {"x"}, {}, {}}))
                     .exitCode,
                 0);
        const QStringList args = fake.invocations().first().args;
        QStringList added;
        // Reads the values between --user and --mount, so a --group-add among the tool's own
        // arguments would not count. The inner ++i steps over the value just taken. Without
        // --user, indexOf gives -1, the loop does not run and `added` stays empty.
        for (qsizetype i = args.indexOf(QStringLiteral("--user")); i >= 0 && i + 1 < args.size(); ++i)
            if (args.at(i) == u"--group-add")
                added << args.at(++i);
            else if (args.at(i) == u"--mount")
                break;
        QCOMPARE(added, expected);
#endif
    }

    // Docker reads the mount as one CSV record: any folder name must come
    // through whole (the fake engine reads it the same way).
    void anyFolderNameIsMounted_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("colon") << QStringLiteral("Movie: Part 1");
        QTest::newRow("comma") << QStringLiteral("a,b");
        // Unquoted, the comma would end the source field and the rest would be read as a second
        // target.
        QTest::newRow("equals") << QStringLiteral("x=y,target=/etc");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" 'there'");
        QTest::newRow("blanks at the ends") << QStringLiteral(" spaced ");
        QTest::newRow("Thai") << QStringLiteral("หนัง ไทย");
        // Three dots are an ordinary folder name, unlike "." and "..", so path cleaning must leave
        // them alone.
        QTest::newRow("only dots") << QStringLiteral("...");
        // A quoted field may span lines; only CR LF reads as something else.
        QTest::newRow("a line feed") << QStringLiteral("two\nlines");
        // A carriage return alone passes. The pair CR LF is what gets refused, in the next test.
        QTest::newRow("a carriage return") << QStringLiteral("two\rparts");
    }

    // CSV reads CR LF as LF: such a folder would mount another path, or none.
    // It is refused before any `docker` starts.
    void aFolderWithCrLfIsNeverMounted() {
        FakeEngine fake;
        const QString host = fake.workFolder() + QStringLiteral("/two\r\nlines");
        // The folder really exists, so the error cannot come from a missing path.
        QVERIFY(QDir().mkpath(host));
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        ContainerEngine engine(currentHost(), {});
        try {
            awaitTask(engine.collectedRun(ToolRun{"img", host, "/data", {}, {}, {}}));
            QFAIL("the folder was mounted");
        } catch (const AppError& error) {
            // The message must show the line break as the visible characters \r\n, not as a raw
            // break, and must say that Docker cannot mount the folder.
            QVERIFY2(error.description().contains(QStringLiteral("two\\r\\nlines")) &&
                         error.description().contains(QStringLiteral("Docker เมานต์ไม่ได้")),
                     qPrintable(error.description()));
        }
        QVERIFY(fake.invocations().isEmpty());
        // A refused run must not stay behind in the list of live containers either.
        QVERIFY(engine.liveContainers().isEmpty());
    }

    // A run's environment reaches `docker` through its own environment, by
    // name on the command line; what the tool writes never shows a secret.
    void theEnvironmentStaysOffTheCommandLine() {
        FakeEngine fake;
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::out("via http://u:pw@p.example:3128\n"), FakeEngine::err("proxy u:pw refused\n")})});
        ContainerEngine engine(currentHost(), {});
        // The fifth member lists the secrets. The user info is listed apart from the full address
        // because a tool may print it alone, as the second scripted line does. The address keeps
        // its host when redacted, while "u:pw" has no host and becomes "***".
        ToolRun run{"img", fake.workFolder(), "/data", {"a"}, {"http://u:pw@p.example:3128", "u:pw"}, {}};
        run.environment = {{"all_proxy", "http://u:pw@p.example:3128"}};
        const CollectedResult result = awaitTask(engine.collectedRun(run));
        QCOMPARE(result.output, QStringLiteral("via http://p.example:3128/***\n"));
        QCOMPARE(result.errorOutput, QStringLiteral("proxy *** refused\n"));
        QString streamed;
        QObject receiver;
        // The same run is streamed, with both streams gathered into one string, because redaction
        // has to work on the chunks as well as on collected text.
        awaitTask(engine.streamedRun(
            run, &receiver, [&](QStringView chunk) { streamed += chunk; },
            [&](QStringView chunk) { streamed += chunk; }));
        QVERIFY2(!streamed.contains(QStringLiteral("pw")), qPrintable(streamed));
        // Covers the collected and the streamed call. With a bare name after --env, docker takes
        // the value from its own environment, so the value must be there and must not be among the
        // arguments.
        for (const Invocation& call : fake.invocations()) {
            QVERIFY2(!call.args.join(u' ').contains(QStringLiteral("pw")), qPrintable(call.args.join(u' ')));
            QVERIFY(call.args.join(u' ').contains(QStringLiteral("--env all_proxy --mount")));
            QCOMPARE(call.passedEnvironment.value(QStringLiteral("all_proxy")),
                     QStringLiteral("http://u:pw@p.example:3128"));
        }
    }
    // The fake writes to the container path /data/out.txt. The file turns up under the host folder
    // only if the mount was read back with the exact name, so finding it there proves the quoting.
    void anyFolderNameIsMounted() {
        QFETCH(QString, folder);
        FakeEngine fake;
        const QString host = fake.workFolder() + u'/' + folder;
        QVERIFY(QDir().mkpath(host));
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/out.txt", "made")})});
        ContainerEngine engine(currentHost(), {});
        awaitTask(engine.collectedRun(ToolRun{"img", host, "/data", {}, {}, {}}));
        QFile out(host + QStringLiteral("/out.txt"));
        QVERIFY2(out.open(QIODevice::ReadOnly), qPrintable(fake.invocations().first().args.join(u'|')));
        QCOMPARE(out.readAll(), QByteArray("made"));
    }

    void secretsNeverShowInAnError() {
        FakeEngine fake;
        // Set after the FakeEngine is made, because the fake relies on its own folder being on
        // PATH.
        qputenv("PATH", fake.workFolder().toLocal8Bit()); // holds no docker
        ContainerEngine engine(currentHost(), {});
        const QString url = QStringLiteral("https://tracker.example.org:2710/announce?passkey=S3CRET42");
        // A start error quotes the command line, and the secret address is one of its arguments.
        // This is the way a passkey could reach a message or a log.
        ToolRun run{"zandrivo/my-mktorrent", "/v", "/data", {"-a", url, "x.mkv"}, {url}, {}};
        try {
            awaitTask(engine.collectedRun(run));
            QFAIL("no error");
        } catch (const ProcessStartError& error) {
            QVERIFY2(!error.description().contains(QStringLiteral("S3CRET")),
                     qPrintable(error.description()));
            QVERIFY2(!error.description().contains(QStringLiteral("announce")),
                     qPrintable(error.description()));
            // Host and port stay readable so that the user can still tell which tracker was meant.
            QVERIFY2(error.description().contains(QStringLiteral("-a https://tracker.example.org:2710/***")),
                     qPrintable(error.description()));
        }
    }

    void redactedUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("query") << "https://t.example/announce?passkey=abc"
                               << "https://t.example/***";
        QTest::newRow("path") << "http://t.example:8080/abc123/announce"
                              << "http://t.example:8080/***";
        QTest::newRow("udp") << "udp://t.example:6969/announce"
                             << "udp://t.example:6969/***";
        QTest::newRow("no host") << "abc123"
                                 << "***";
        QTest::newRow("user info") << "https://me:pw@t.example/a"
                                   << "https://t.example/***";
    }
    void redactedUrls() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(redactedUrl(url), shown);
        // Inside a longer text only the listed secret changes: "x abc123 y" becomes "x *** y".
        QCOMPARE(redactSecrets("x " + url + " y", {url}), "x " + shown + " y");
    }

    // What the application leaves behind when it ends mid-run: no container,
    // no half-written output, and an output that was there before untouched.
    void stopAllEndsEveryContainerAndDropsWhatItHalfWrote() {
        FakeEngine fake;
        const QString folder = fake.workFolder();
        QVERIFY(QDir().mkpath(folder));
        // This file exists before the run that names it as an output. The clean-up after a stop
        // must therefore tell files the run made from files it found.
        QFile earlier(folder + QStringLiteral("/earlier.torrent"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("kept");
        earlier.close();
        // Both runs match this rule. The step after the hang brings the file back if a stopped
        // tool is in fact still alive.
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::write("/data/new.torrent", "half"), FakeEngine::hang(),
                                         FakeEngine::write("/data/new.torrent", "after the end")})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        ToolRun streamed{"img", folder, "/data", {"a"}, {}, {folder + QStringLiteral("/new.torrent")}};
        ToolRun collected{"img", folder, "/data", {"b"}, {}, {folder + QStringLiteral("/earlier.torrent")}};
        auto first = engine.streamedRun(streamed, &log, log.out(), log.err());
        auto second = engine.collectedRun(collected);
        // The fake keeps one file per running container in a folder beside the work folder. Both
        // containers must be up, and the half-written file must exist, before stopAll has anything
        // to prove.
        QTRY_COMPARE(QDir(folder + QStringLiteral("/../containers")).entryList(QDir::Files).size(), 2);
        QTRY_VERIFY(QFile::exists(folder + QStringLiteral("/new.torrent")));
        QCOMPARE(engine.liveContainers().size(), 2);

        engine.stopAll();
        // Checked straight after the call, with no event loop in between: by the time stopAll
        // returns, the containers and the partial files must already be gone. An application that
        // is closing gets no later chance.
        QVERIFY(engine.liveContainers().isEmpty());
        QVERIFY(QDir(folder + QStringLiteral("/../containers")).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/new.torrent")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/earlier.torrent")));
        // The tasks are still awaited, which shows that a stopped run completes instead of staying
        // suspended. A collected run reports -1, while for the streamed one any code but 0 will
        // do.
        QCOMPARE(awaitTask(std::move(second)).exitCode, -1);
        QVERIFY(awaitTask(std::move(first)).exitCode != 0);
        // Leaves a surviving tool time to write its last step before the file is looked for again.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/new.torrent")));
    }

    // Stopping one job ends its containers alone, drops what they half wrote,
    // and refuses the job's next run; another job's run goes on.
    void stopJobEndsThatJobsContainersOnly() {
        FakeEngine fake;
        const QString folder = fake.workFolder();
        QVERIFY(QDir().mkpath(folder));
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::write("/data/half.mkv", "half"), FakeEngine::hang()})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        // The last member is the job number that stopJob matches: 7 here, 8 for the other run.
        ToolRun stopped{"img", folder, "/data", {"a"}, {}, {folder + QStringLiteral("/half.mkv")}, 7};
        ToolRun other{"img", folder, "/data", {"b"}, {}, {}, 8};
        auto first = engine.streamedRun(stopped, &log, log.out(), log.err());
        auto second = engine.collectedRun(other);
        QTRY_COMPARE(QDir(folder + QStringLiteral("/../containers")).entryList(QDir::Files).size(), 2);
        QTRY_VERIFY(QFile::exists(folder + QStringLiteral("/half.mkv")));

        // Unlike stopAll, this returns a task, so it has to be awaited before the effects are
        // checked.
        awaitTask(engine.stopJob(7));
        const ToolResult ended = awaitTask(std::move(first));
        QVERIFY(ended.exitCode != 0);
        QVERIFY(ended.stopped);
        // A dropped file must not be reported as an output, or the caller would go on to use a
        // path that no longer exists.
        QVERIFY(ended.outputs.isEmpty());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/half.mkv")));
        QCOMPARE(engine.liveContainers().size(), 1);
        QCOMPARE(QDir(folder + QStringLiteral("/../containers")).entryList(QDir::Files).size(), 1);
        // Job 7 stays stopped after its container has ended. A job made of several runs therefore
        // cannot start its next one, and the refusal is an exception of its own kind.
        QVERIFY_THROWS_EXCEPTION(RunStoppedError, awaitTask(engine.collectedRun(stopped)));
        // The run of job 8 is still suspended. The stopAll that follows ends it, since its tool
        // hangs and the await would otherwise not finish.
        QVERIFY(!second.isReady());
        engine.stopAll();
        QCOMPARE(awaitTask(std::move(second)).exitCode, -1);
    }

    // A stop that comes while the container is still being made finds it
    // without a process yet. It ends nothing else: above all not the process
    // group of whoever stopped it.
    void aStopWhileTheContainerIsMadeEndsNothingElse() {
#ifndef Q_OS_LINUX
        QSKIP("process groups are a Unix matter");
#else
        FakeEngine fake;
        const QString containers = fake.workFolder() + QStringLiteral("/../containers");
        QVERIFY(QDir().mkpath(containers));
        // The empty file stands for a container that has been registered but has no process yet.
        // On Unix, kill with a process id of 0 signals the caller's whole group, so a missing id
        // must not be read as 0.
        QFile starting(containers + QStringLiteral("/ruvanta-starting"));
        QVERIFY(starting.open(QIODevice::WriteOnly));
        starting.close();
        QProcess rm;
        // Its own group, so that a stray signal to the group ends the stop alone.
        rm.setChildProcessModifier([] { ::setpgid(0, 0); });
        // Calls the fake's own `docker rm` directly, without an engine, since its handling of the
        // missing process is what is tested.
        rm.start(fake.folder() + QStringLiteral("/docker"),
                 {QStringLiteral("rm"), QStringLiteral("--force"), QStringLiteral("ruvanta-starting")});
        QVERIFY(rm.waitForFinished(10000));
        // Had the stop signalled its own group, it would have died by that signal and the status
        // would be CrashExit.
        QCOMPARE(rm.exitStatus(), QProcess::NormalExit);
#endif
    }

    // A stop that comes as the tool ends: the tool has exited 0 with its
    // output whole, and the engine has not yet heard of it. The output stays,
    // and the run tells that it finished, not that the stop ended it.
    void aStopAsTheToolEndsKeepsWhatItFinished_data() {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("streamed") << true;
        QTest::newRow("collected") << false;
    }
    void aStopAsTheToolEndsKeepsWhatItFinished() {
        QFETCH(bool, streamed);
        FakeEngine fake;
        const QString folder = fake.workFolder();
        const QString containers = folder + QStringLiteral("/../containers");
        const QString output = folder + QStringLiteral("/done.torrent");
        QVERIFY(QDir().mkpath(folder));
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::write("/data/done.torrent", "whole"),
                                         FakeEngine::out("Writing metainfo file... done.\n")})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        const ToolRun run{"img", folder, "/data", {"a"}, {}, {output}, 7};
        // The two overloads return different task types and a row starts just one of them, so both
        // sit in an optional.
        std::optional<QCoro::Task<ToolResult>> streamedTask;
        std::optional<QCoro::Task<CollectedResult>> collectedTask;
        if (streamed)
            streamedTask.emplace(engine.streamedRun(run, &log, log.out(), log.err()));
        else
            collectedTask.emplace(engine.collectedRun(run));
        // No event is handled meanwhile: the engine does not know the tool ended.
        const QDeadlineTimer deadline(10s);
        // Polls with msleep because a Qt wait would handle events and let the engine learn of the
        // exit. Output present and container file gone together mean the tool is done. The
        // folder's existence is checked too, since listing a missing folder also gives an empty
        // list.
        while (!deadline.hasExpired() && !(QFile::exists(output) && QDir(containers).exists() &&
                                           QDir(containers).entryList(QDir::Files).isEmpty()))
            QThread::msleep(10);
        // Leaves the docker process time to exit after its container file has gone.
        QThread::msleep(100);
        // The engine still counts the container as live, which confirms that the stop below comes
        // in the intended gap.
        QCOMPARE(engine.liveContainers().size(), 1);

        awaitTask(engine.stopJob(7));
        // A CollectedResult converts to a ToolResult, so one set of checks serves both rows.
        const ToolResult result =
            streamed ? awaitTask(std::move(*streamedTask)) : ToolResult(awaitTask(std::move(*collectedTask)));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!result.stopped);
        // The finished file is kept and reported, where a run that was really stopped reports no
        // outputs.
        QCOMPARE(result.outputs, QStringList{output});
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("whole"));
    }

    // The extra folders given to the engine are appended to the child's PATH in DockerSearchPath
    // mode, after the folders already there. With OwnPath the child sees the application's PATH
    // unchanged.
    void theChildGetsTheSearchPathOnlyInThatMode() {
        FakeEngine fake;
        // The empty argument list matches both calls, "a" as well as "b".
        fake.setRules({FakeEngine::rule({}, 0)});
        ContainerEngine engine(currentHost(), {QStringLiteral("/nonexistent/docker-folder")});
        awaitTask(engine.collectedRun({QStringLiteral("a")}, PathMode::DockerSearchPath));
        awaitTask(engine.collectedRun({QStringLiteral("b")}, PathMode::OwnPath));
        const auto calls = fake.invocations();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].path, fake.folder() + QStringLiteral(":/nonexistent/docker-folder"));
        QCOMPARE(calls[1].path, fake.folder());
    }

    // A program that cannot be started must surface as an exception from the awaited task in both
    // kinds of run, with no exit code that a caller might mistake for the tool's. The message
    // names the command and the reason.
    void aMissingProgramIsAStartError() {
        FakeEngine fake;
        qputenv("PATH", fake.workFolder().toLocal8Bit()); // holds no docker
        ContainerEngine engine(currentHost(), {});
        bool threw = false;
        try {
            awaitTask(engine.collectedRun({QStringLiteral("-v")}, PathMode::DockerSearchPath));
        } catch (const ProcessStartError& error) {
            threw = true;
            QVERIFY2(error.description().contains(QStringLiteral("docker -v")),
                     qPrintable(error.description()));
            QVERIFY2(error.description().contains(QStringLiteral("not found")),
                     qPrintable(error.description()));
        }
        QVERIFY(threw);
        bool streamedThrew = false;
        ChunkLog log;
        try {
            awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath, &log, log.out(),
                                         log.err()));
        } catch (const ProcessStartError&) {
            streamedThrew = true;
        }
        QVERIFY(streamedThrew);
    }

    void aTimeLimitEndsTheRun() {
        FakeEngine fake;
        const QString marker = fake.workFolder() + QStringLiteral("/finished");
        // The tool needs 700 ms and the limit is 100 ms, so the marker can appear only if the tool
        // outlives its limit.
        fake.setRules(
            {FakeEngine::rule({"info"}, 0, {FakeEngine::sleepMs(700), FakeEngine::write(marker, "done")})});
        ContainerEngine engine(currentHost(), {});
        bool timedOut = false;
        try {
            awaitTask(engine.collectedRun({QStringLiteral("info")}, PathMode::DockerSearchPath, 100ms));
        } catch (const TimeoutError&) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        // The exception may arrive before the process is gone. Waiting for the count to reach 0
        // makes the marker check below meaningful.
        QTRY_COMPARE_WITH_TIMEOUT(engine.runningCount(), 0, 10000);
        // Left running, the program would have written the marker before its exit.
        QVERIFY(!QFile::exists(marker));
    }

    void collectedOutputIsReadAsUtf8WhenItIsUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString thai = QStringLiteral("ไม่พบไฟล์ /data/คลิปวันหยุด.mp4\n");
        QTest::newRow("thai") << thai.toUtf8() << thai;
        // Not UTF-8: the system's code page reads it.
        const QByteArray invalid("bad \xff\xfe name\n");
        // The expected text is computed, not written out, because the system's code page differs
        // between machines. The bytes FF and FE cannot occur in valid UTF-8, so the fallback has
        // to be taken.
        QTest::newRow("not utf-8") << invalid
                                   << QString(QStringDecoder(QStringDecoder::System).decode(invalid));
    }
    void collectedOutputIsReadAsUtf8WhenItIsUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        FakeEngine fake;
        // Both streams carry the same bytes, so a difference in how either one is decoded shows
        // up.
        fake.setRules(
            {FakeEngine::rule({"run"}, 1, {FakeEngine::outBytes(bytes), FakeEngine::errBytes(bytes)})});
        ContainerEngine engine(currentHost(), {});
        const auto result =
            awaitTask(engine.collectedRun({QStringLiteral("run")}, PathMode::DockerSearchPath));
        QCOMPARE(result.output, text);
        QCOMPARE(result.errorOutput, text);
    }

    // Latin-1 stands in for a Windows code page, where the two readings differ.
    void toolTextFallsBackOnlyForBytesThatAreNotUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("thai") << QStringLiteral("ดาวน์โหลด ✅").toUtf8() << QStringLiteral("ดาวน์โหลด ✅");
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("café");
        // One bad sequence makes the whole text fall back. E0 B8 is the start of a three-byte
        // character; read as Latin-1 it gives the two characters U+00E0 and U+00B8. A streamed run
        // treats the same bytes differently, as a later test shows.
        QTest::newRow("utf-8 cut short") << QByteArray("ok \xe0\xb8") << QStringLiteral("ok \u00e0\u00b8");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void toolTextFallsBackOnlyForBytesThatAreNotUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeToolText(bytes, QStringConverter::Latin1), text);
    }

    void streamedChunksArriveInOrderAcrossBothStreams() {
        FakeEngine fake;
        // The pauses keep the writes apart. Without them "one" and "three" could arrive as one
        // chunk, and the order between two separate pipes could not be told.
        fake.setRules(
            {FakeEngine::rule({"run"}, 7,
                              {FakeEngine::out("one\n"), FakeEngine::sleepMs(150), FakeEngine::err("two\n"),
                               FakeEngine::sleepMs(150), FakeEngine::out("three\n")})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        const int code = awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath,
                                                      &log, log.out(), log.err()));
        QCOMPARE(code, 7);
        QCOMPARE(log.chunks.size(), 3);
        QCOMPARE(log.chunks[0].stream, QStringLiteral("out"));
        QCOMPARE(log.chunks[0].text, QStringLiteral("one\n"));
        QCOMPARE(log.chunks[1].stream, QStringLiteral("err"));
        QCOMPARE(log.chunks[1].text, QStringLiteral("two\n"));
        QCOMPARE(log.chunks[2].stream, QStringLiteral("out"));
        QCOMPARE(log.chunks[2].text, QStringLiteral("three\n"));
    }

    void aBusyUserInterfaceNeitherHoldsUpTheToolNorCutsItsText_data() {
        // `lines` says whether the flood has line feeds to cut at. The first row is 54 bytes
        // repeated 40000 times, or 2,160,000 bytes.
        QTest::addColumn<QString>("flood");
        QTest::addColumn<bool>("lines");
        // Far more than a pipe holds: the tool can finish only while someone reads.
        QTest::newRow("lines")
            << QStringLiteral("[download]  42.0% of 512.34MiB at 8.21MiB/s ETA 00:42\n").repeated(40000)
            << true;
        // Each piece the reader gathers ends inside a line somewhere else.
        QString uneven;
        // The x padding runs from 0 to 210 characters, so line ends do not fall into step with the
        // size of a read. Thai also takes three bytes per character, so reads can end inside one.
        for (int n = 0; uneven.size() < 1'500'000; ++n)
            uneven += QStringLiteral("[%1] กำลังดาวน์โหลด ").arg(n) + QString(n % 211, u'x') + u'\n';
        QTest::newRow("Thai lines of many lengths") << uneven << true;
        // The emoji is a surrogate pair, so a careless cut could split it. With no line feed, the
        // text has to be cut at character borders instead.
        QTest::newRow("emoji, no line feed") << QStringLiteral("🎬").repeated(300000) << false;
    }

    void aBusyUserInterfaceNeitherHoldsUpTheToolNorCutsItsText() {
        QFETCH(QString, flood);
        QFETCH(bool, lines);
        FakeEngine fake;
        const QString marker = fake.workFolder() + QStringLiteral("/written");
        // The marker is written after the flood, so it appears only once the tool has got rid of
        // all its output.
        fake.setRules(
            {FakeEngine::rule({"run"}, 0, {FakeEngine::out(flood), FakeEngine::write(marker, "done")})});
        ContainerEngine engine(currentHost(), {});
        QStringList chunks;
        bool finishedWhileBusy = false;
        const ContainerEngine::ChunkHandler handler = [&](QStringView text) {
            // True for the first chunk alone, because the chunk is appended after the wait. The
            // deadline turns a blocked tool into a failed check instead of a test that never ends.
            if (chunks.isEmpty()) {
                // The user-interface thread is held up, as by a long frame.
                QDeadlineTimer deadline(20s);
                while (!QFile::exists(marker) && !deadline.hasExpired())
                    QThread::msleep(10);
                finishedWhileBusy = QFile::exists(marker);
            }
            chunks.append(text.toString());
        };
        ChunkLog log;
        QCOMPARE(awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath, &log,
                                              handler, log.err())),
                 0);
        QVERIFY2(finishedWhileBusy, "the tool waited for the user-interface thread");
        // Joined together, the pieces must equal the flood: nothing lost, doubled or reordered by
        // the buffering.
        QCOMPARE(chunks.join(QString()), flood);
        // What gathered meanwhile comes in slices: after a line feed when there
        // is one, never inside a character. Only the last pipe's worth may
        // still have been on its way when the interface came free, and a slice
        // that takes all there is then may end inside a line.
        constexpr qsizetype pipeCapacity = 64 * 1024;
        QVERIFY(chunks.size() > 2);
        // `end` is the position in the flood where the current chunk stops. The first chunk is
        // left out of the checks because it was cut before anything could gather.
        qsizetype end = chunks.first().size();
        for (const QString& chunk : chunks.sliced(1)) {
            end += chunk.size();
            QVERIFY(!chunk.back().isHighSurrogate());
            // For the first row, a chunk that stops inside a line is accepted only when it ends
            // past 2,160,000 - 65,536 = 2,094,464.
            if (lines && !chunk.endsWith(u'\n'))
                QVERIFY2(end > flood.size() - pipeCapacity,
                         qPrintable(QStringLiteral("cut inside a line at %1 of %2").arg(end).arg(flood.size())));
        }
    }

    void aStreamedRunEndsWithTheEngine() {
        FakeEngine fake;
        const QString marker = fake.workFolder() + QStringLiteral("/late");
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::out("start\n"), FakeEngine::sleepMs(1500), FakeEngine::write(marker, "late")})});
        // Held by pointer so that the engine can be destroyed while its run is still suspended.
        auto engine = std::make_unique<ContainerEngine>(currentHost(), QStringList{});
        ChunkLog log;
        auto task = engine->streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath, &log, log.out(),
                                        log.err());
        // The first chunk proves that the tool is running, so the reset below does hit a live
        // process.
        QTRY_COMPARE_WITH_TIMEOUT(log.chunks.size(), 1, 5000);
        engine.reset(); // as when the application closes during a run
        // Longer than the 1500 ms the tool sleeps, so a survivor would have written its marker by
        // now.
        QTest::qWait(2500);
        QVERIFY2(!QFile::exists(marker), "the tool outlived the engine");
        QCOMPARE(log.chunks.size(), 1);
    }

    void aThaiCharacterSplitBetweenChunksArrivesWhole() {
        const QByteArray thai = QStringLiteral("กำลังดาวน์โหลด").toUtf8();
        FakeEngine fake;
        // The first Thai character takes three bytes, so the cut after four leaves one byte of the
        // second. The pause makes the two parts arrive separately, and the decoder must hold that
        // byte back until the rest comes.
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::outBytes(thai.first(4)), FakeEngine::sleepMs(200),
                                         FakeEngine::outBytes(thai.sliced(4))})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath, &log, log.out(),
                                     log.err()));
        // Confirms that the split really happened. A single chunk would pass the other checks
        // without testing anything.
        QVERIFY(log.chunks.size() >= 2);
        QCOMPARE(log.joined(QStringLiteral("out")), QString::fromUtf8(thai));
        for (const auto& chunk : log.chunks)
            QVERIFY2(!chunk.text.contains(QChar::ReplacementCharacter), qPrintable(chunk.text));
    }

    // A streamed run cannot wait for the whole text to decide on a code page, as a collected one
    // does. Each of the two bad bytes becomes one replacement character, and the text after them
    // is decoded as usual.
    void badBytesBecomeReplacementCharactersAndTheRunGoesOn() {
        FakeEngine fake;
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::outBytes(QByteArray("bad \xff\xfe here\n")), FakeEngine::out("after\n")})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        const int code = awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath,
                                                      &log, log.out(), log.err()));
        QCOMPARE(code, 0);
        QCOMPARE(log.joined(QStringLiteral("out")), QStringLiteral("bad \uFFFD\uFFFD here\nafter\n"));
    }

    // A tool ended in the middle of a character, on either stream.
    void aCharacterLeftUnfinishedAtTheEndBecomesAReplacementCharacter() {
        // Two bytes of a three-byte character stay in the decoder when the stream closes. They
        // must be flushed at the end, and for each stream on its own, as a single replacement
        // character.
        const QByteArray cut = QByteArray("ok \xe0\xb8");
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::outBytes(cut), FakeEngine::errBytes(cut)})});
        ContainerEngine engine(currentHost(), {});
        ChunkLog log;
        awaitTask(engine.streamedRun({QStringLiteral("run")}, PathMode::DockerSearchPath, &log, log.out(),
                                     log.err()));
        QCOMPARE(log.joined(QStringLiteral("out")), QStringLiteral("ok \uFFFD"));
        QCOMPARE(log.joined(QStringLiteral("err")), QStringLiteral("ok \uFFFD"));
    }

    void aRunOutlivesTheObjectThatStartedIt() {
        FakeEngine fake;
        const QString marker = fake.workFolder() + QStringLiteral("/torrent");
        fake.setRules(
            {FakeEngine::rule({"run"}, 0,
                              {FakeEngine::out("start\n"), FakeEngine::sleepMs(1000),
                               FakeEngine::out("late\n"), FakeEngine::write(marker, "d8:announce")})});
        ContainerEngine engine(currentHost(), {});
        int delivered = 0;
        bool finished = false;
        // This object is the receiver of the run. Its lifetime decides whether chunks are
        // delivered, not whether the tool goes on.
        auto* page = new QObject;
        const QStringList args{QStringLiteral("run")};
        const ContainerEngine::ChunkHandler count = [&](QStringView) { ++delivered; };
        // `run` lives to the end of the test, so its captures stay valid while it is suspended.
        auto run = [&]() -> QCoro::Task<> {
            // The handler for the error stream may be null.
            co_await engine.streamedRun(args, PathMode::DockerSearchPath, page, count, nullptr);
            finished = true;
        };
        auto task = run();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, 5000);
        delete page; // the screen goes away while the tool still runs
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        // The marker is the last step, so the tool ran to its end after the page was deleted.
        QVERIFY(QFile::exists(marker));
        // The line "late" was written after the deletion and must not reach the handler.
        QCOMPARE(delivered, 1);
        QTRY_COMPARE(engine.runningCount(), 0);
    }
};

// Gives the tests a QCoreApplication, whose event loop the engine needs, without requiring a
// display. The .moc file is included below because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_GUILESS_MAIN(ContainerEngineTest)
#include "tst_container_engine.moc"
