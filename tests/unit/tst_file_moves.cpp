#include "services/app_error.h"
#include "services/file_moves.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
            failureOf([&] { moveWithoutReplacing(dir.filePath("a.mkv"), dir.filePath(tooLong)); });
        QVERIFY2(message.contains(tooLongWords), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("already exists")), qPrintable(message));
        QVERIFY(QFile::exists(dir.filePath("a.mkv")));
        QVERIFY(failureOf([&] {
                    moveReplacing(dir.filePath("a.mkv"), dir.filePath(tooLong));
                }).contains(tooLongWords));
        QVERIFY(failureOf([&] { makeFolder(dir.filePath(tooLong)); }).contains(tooLongWords));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.mkv"});
        // An existing target is still what it was.
        QVERIFY(writeFile(dir.filePath("b.mkv")));
        QVERIFY(failureOf([&] {
                    moveWithoutReplacing(dir.filePath("a.mkv"), dir.filePath("b.mkv"));
                }).contains(QStringLiteral("already exists")));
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
