#include "held_target.h"
#include "services/app_error.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "task_wait.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// A Thai letter is three bytes in UTF-8: 85 of them make 255, the most most
// file systems take; one more byte is too long.
const QString thai85 = QString(85, QChar(u'ก'));
const QString tooLong = thai85 + QStringLiteral("x"); // 256 bytes
const QString tooLongWords = QStringLiteral("ยาวเกินกว่าที่ระบบไฟล์รับได้");

QString failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const AppError& error) {
        return error.description();
    }
    return QStringLiteral("<no failure>");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QString heldOpenWords = QStringLiteral("มีโปรแกรมอื่นเปิดไฟล์อยู่");

} // namespace

class FileMovesTest : public QObject {
    Q_OBJECT
private slots:
    void onlyWhatExistsIsTaken() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file")));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
        QVERIFY(pathIsTaken(dir.filePath("file")));
        QVERIFY(pathIsTaken(dir.filePath("folder")));
        QVERIFY(pathIsTaken(dir.filePath("dangling")));
        QVERIFY(!pathIsTaken(dir.filePath(thai85))); // 255 bytes: a name like any other, and free
        QVERIFY(!pathIsTaken(dir.filePath("missing")));
        QVERIFY(!pathIsTaken(dir.filePath("missing/below")));
        QVERIFY(!pathIsTaken(dir.filePath("file/below"))); // a file on the way: nothing there
    }

    // "Too long" is no answer to "is it taken": it fails, saying which name
    // and by how much.
    void aNameTooLongIsAFailureNotATakenName() {
        QTemporaryDir dir;
        const QString message = failureOf([&] { pathIsTaken(dir.filePath(tooLong)); });
        QVERIFY2(message.contains(tooLongWords), qPrintable(message));
        QVERIFY2(message.contains(tooLong) && message.contains(QStringLiteral("256 ไบต์")),
                 qPrintable(message));
        QVERIFY(failureOf([&] { requireUsableName(dir.path(), tooLong); }).contains(tooLongWords));
        QCOMPARE(failureOf([&] { requireUsableName(dir.path(), thai85); }), QStringLiteral("<no failure>"));
    }

    // The shared move never calls a name too long "already exists", and the
    // file stays where it was.
    void movingToANameTooLong() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.mkv")));
        const QString message =
            failureOf([&] { awaitTask(moveWithoutReplacing(dir.filePath("a.mkv"), dir.filePath(tooLong))); });
        QVERIFY2(message.contains(tooLongWords), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("already exists")), qPrintable(message));
        QVERIFY(QFile::exists(dir.filePath("a.mkv")));
        QVERIFY(failureOf([&] {
                    awaitTask(moveReplacing(dir.filePath("a.mkv"), dir.filePath(tooLong)));
                }).contains(tooLongWords));
        QVERIFY(failureOf([&] { makeFolder(dir.filePath(tooLong)); }).contains(tooLongWords));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.mkv"});
        // An existing target is still what it was.
        QVERIFY(writeFile(dir.filePath("b.mkv")));
        QVERIFY(failureOf([&] {
                    awaitTask(moveWithoutReplacing(dir.filePath("a.mkv"), dir.filePath("b.mkv")));
                }).contains(QStringLiteral("already exists")));
    }

    // Which refusals are waited out, by the rules of each host: Windows gives
    // its own error numbers (or the C library's EACCES), POSIX errno values.
    void passingRefusals_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("system"); // the system's category, else the generic one
        QTest::addColumn<bool>("passing");
        QTest::newRow("windows sharing violation") << true << 32 << true << true;
        QTest::newRow("windows lock violation") << true << 33 << true << true;
        QTest::newRow("windows access denied") << true << 5 << true << true;
        QTest::newRow("windows file not found") << true << 2 << true << false;
        QTest::newRow("windows path not found") << true << 3 << true << false;
        QTest::newRow("windows name too long") << true << 206 << true << false;
        QTest::newRow("windows disk full") << true << 112 << true << false;
        QTest::newRow("windows C library EACCES") << true << EACCES << false << true;
        QTest::newRow("windows C library ENOENT") << true << ENOENT << false << false;
        QTest::newRow("windows none") << true << 0 << true << false;
        QTest::newRow("posix busy") << false << EBUSY << true << true;
        QTest::newRow("posix text file busy") << false << ETXTBSY << true << true;
        QTest::newRow("posix permission") << false << EACCES << true << false;
        QTest::newRow("posix is a folder") << false << EISDIR << true << false;
        QTest::newRow("posix missing") << false << ENOENT << true << false;
        QTest::newRow("posix other volume") << false << EXDEV << true << false;
        QTest::newRow("posix none") << false << 0 << true << false;
    }
    void passingRefusals() {
        QFETCH(bool, windows);
        QFETCH(int, value);
        QFETCH(bool, system);
        QFETCH(bool, passing);
        const std::error_code error(value, system ? std::system_category() : std::generic_category());
        QCOMPARE(isPassingRefusal(error, windows ? HostKind::Windows : HostKind::Posix), passing);
    }

    // A finished file whose target is held open a moment takes its place
    // once it is let go; nothing else is left in the folder.
    void aTargetLetGoWithinTheRetriesTakesTheFile() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.partial.mkv"), "finished"));
        HeldTarget held(dir.filePath("a.mkv"), 3);
        QVERIFY(held.held());
        awaitTask(moveReplacing(dir.filePath("a.partial.mkv"), dir.filePath("a.mkv")));
        QCOMPARE(held.refusals(), 3);
        QCOMPARE(readFile(dir.filePath("a.mkv")), QByteArray("finished"));
        QCOMPARE(entries(dir.path()), QStringList{"a.mkv"});
    }

    // Held past the retries: the finished file stays under its own name,
    // and the error says where it is and what to do, in Thai.
    void aTargetHeldPastTheRetriesKeepsTheFinishedFile() {
        QTemporaryDir dir;
        const QString from = dir.filePath("a.partial.mkv");
        const QString to = dir.filePath("a.mkv");
        QVERIFY(writeFile(from, "finished"));
        HeldTarget held(to);
        try {
            awaitTask(moveReplacing(from, to));
            QFAIL("the held target was replaced");
        } catch (const MoveError& error) {
            QCOMPARE(error.from(), from);
            QCOMPARE(error.to(), to);
            const QString text = error.description();
            QVERIFY2(text.contains(heldOpenWords) && text.contains(QStringLiteral("\"%1\"").arg(from)) &&
                         text.contains(QStringLiteral("เปลี่ยนชื่อไฟล์ที่เก็บไว้เป็น \"a.mkv\"")),
                     qPrintable(text));
        }
        QCOMPARE(held.refusals(), retryPolicy().tries);
        QCOMPARE(readFile(from), QByteArray("finished"));
        QCOMPARE(entries(to), QStringList{"in use"});
    }

    // A refusal that does not pass is not waited out, and the finished file
    // is kept all the same.
    void aLastingRefusalIsNotRetried() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.partial.mkv"), "finished"));
        QVERIFY(writeFile(dir.filePath("a.mkv/in use")));
        int asked = 0;
        const ScopedRetryPolicy policy({10, std::chrono::milliseconds(1), [&](const std::error_code& error) {
                                            ++asked;
                                            return isPassingRefusal(error);
                                        }});
        QVERIFY_THROWS_EXCEPTION(
            MoveError, awaitTask(moveReplacing(dir.filePath("a.partial.mkv"), dir.filePath("a.mkv"))));
        QCOMPARE(asked, 1);
        QCOMPARE(readFile(dir.filePath("a.partial.mkv")), QByteArray("finished"));
    }

    // The waits run on the event loop: what the loop has to do meanwhile
    // (here: the other program letting go) happens between the tries.
    void theWaitsLeaveTheEventLoopRunning() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.partial.mkv"), "finished"));
        QVERIFY(writeFile(dir.filePath("a.mkv/in use")));
        int refused = 0;
        const ScopedRetryPolicy policy(
            {3, std::chrono::milliseconds(1), [&](const std::error_code&) {
                 if (++refused == 1)
                     QTimer::singleShot(0, [&] { QDir(dir.filePath("a.mkv")).removeRecursively(); });
                 return true;
             }});
        awaitTask(moveReplacing(dir.filePath("a.partial.mkv"), dir.filePath("a.mkv")));
        QCOMPARE(refused, 1);
        QCOMPARE(readFile(dir.filePath("a.mkv")), QByteArray("finished"));
    }

    // A save over a held file: let go in time, the file holds the bytes and
    // nothing else is left; held on, the bytes wait in the file the error names.
    void aSaveOverAHeldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("poster.png");
        {
            HeldTarget held(path, 2);
            awaitTask(saveReplacing(path, "picture"));
            QCOMPARE(readFile(path), QByteArray("picture"));
            QCOMPARE(entries(dir.path()), QStringList{"poster.png"});
        }
        QVERIFY(QFile::remove(path));
        HeldTarget held(path);
        QString kept;
        try {
            awaitTask(saveReplacing(path, "picture"));
        } catch (const MoveError& error) {
            kept = error.from();
            QVERIFY2(error.description().contains(kept), qPrintable(error.description()));
        }
        QVERIFY(!kept.isEmpty());
        QCOMPARE(PathRules().folderOf(kept), dir.path());
        QVERIFY(kept.endsWith(QStringLiteral(".png")));
        QCOMPARE(readFile(kept), QByteArray("picture"));
        QCOMPARE(entries(path), QStringList{"in use"});
    }

    // A source renamed while a player holds it: let go in time, it moves;
    // held on, it stays where it was and the user is told to close the player.
    // The refusal is real (a file stands where the new name's folder should
    // be); the policy counts it as one that passes.
    void aHeldSourceIsRenamedWhenLetGo_data() {
        QTest::addColumn<int>("releaseAfter");
        QTest::newRow("let go") << 2;
        QTest::newRow("held on") << 0;
    }
    void aHeldSourceIsRenamedWhenLetGo() {
        QFETCH(int, releaseAfter);
        QTemporaryDir dir;
        const QString from = dir.filePath("a b.mkv");
        const QString to = dir.filePath("sub/a_b.mkv");
        QVERIFY(writeFile(from, "the video"));
        QVERIFY(writeFile(dir.filePath("sub"), "in the way"));
        int refused = 0;
        const ScopedRetryPolicy policy({4, std::chrono::milliseconds(1), [&](const std::error_code& error) {
                                            if (error != std::errc::not_a_directory)
                                                return false;
                                            if (++refused == releaseAfter) {
                                                QFile::remove(dir.filePath("sub"));
                                                QDir(dir.path()).mkdir("sub");
                                            }
                                            return true;
                                        }});
        const QString message = failureOf([&] { awaitTask(moveWithoutReplacing(from, to)); });
        if (releaseAfter > 0) {
            QCOMPARE(message, QStringLiteral("<no failure>"));
            QCOMPARE(readFile(to), QByteArray("the video"));
            QVERIFY(!QFile::exists(from));
        } else {
            QCOMPARE(refused, 4);
            QVERIFY2(message.contains(heldOpenWords) && message.contains(QStringLiteral("ไฟล์ยังอยู่ที่เดิม")),
                     qPrintable(message));
            QCOMPARE(readFile(from), QByteArray("the video"));
        }
    }

    void theSearchForAFreeName() {
        QTemporaryDir dir;
        const auto numbered = [](int n) { return QStringLiteral("x-%1.tmp").arg(n); };
        QCOMPARE(freeName(dir.path(), numbered), QStringLiteral("x-1.tmp"));
        QVERIFY(writeFile(dir.filePath("x-1.tmp")));
        QVERIFY(writeFile(dir.filePath("x-2.tmp")));
        QCOMPARE(freeName(dir.path(), numbered), QStringLiteral("x-3.tmp"));
        // Every search has an end.
        QVERIFY(failureOf([&] { freeName(dir.path(), numbered, 2); }).contains(QStringLiteral("x-1.tmp")));
        int asked = 0;
        const QString message = failureOf([&] {
            freeName(dir.path(), [&](int n) {
                ++asked;
                return tooLong + QString::number(n);
            });
        });
        QVERIFY2(message.contains(tooLongWords), qPrintable(message));
        QCOMPARE(asked, 1); // the system's refusal ends it at once
    }
};

QTEST_GUILESS_MAIN(FileMovesTest)
#include "tst_file_moves.moc"
