#include "engine/docker_search_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;

class DockerSearchPathTest : public QObject {
    Q_OBJECT
private slots:
    void buildsTheSearchPath_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("pathSet");
        QTest::addColumn<QString>("pathValue");
        QTest::addColumn<QString>("expected");
        const QString dockerFolders = QStringLiteral(
            R"(;C:\Program Files\Docker\Docker\resources\bin;C:\ProgramData\DockerDesktop\version-bin)");
        QTest::newRow("windows with PATH") << true << true << R"(C:\Windows;C:\Tools)"
                                           << R"(C:\Windows;C:\Tools)" + dockerFolders;
        // Exactly as Docker Desktop users expect: an unset PATH leaves a leading separator.
        QTest::newRow("windows without PATH") << true << false << "" << dockerFolders;
        QTest::newRow("windows empty PATH") << true << true << "" << dockerFolders;
        QTest::newRow("posix with PATH") << false << true << "/opt/a:/opt/b"
                                         << "/opt/a:/opt/b:/usr/local/bin:/usr/bin";
        QTest::newRow("posix without PATH") << false << false << ""
                                            << "/usr/local/bin:/usr/bin";
        QTest::newRow("posix drops empty entries") << false << true << ":/opt/a::"
                                                   << "/opt/a:/usr/local/bin:/usr/bin";
    }
    void buildsTheSearchPath() {
        QFETCH(bool, windows);
        QFETCH(bool, pathSet);
        QFETCH(QString, pathValue);
        const HostKind host = windows ? HostKind::Windows : HostKind::Posix;
        const QStringList folders =
            windows ? defaultDockerFolders(HostKind::Windows)
                    : QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
        const auto path = pathSet ? std::optional<QString>(pathValue) : std::nullopt;
        QTEST(dockerSearchPath(path, host, folders), "expected");
    }

    void posixPathNeverHasAnEmptyEntry() {
        const QString path =
            dockerSearchPath(QStringLiteral(":"), HostKind::Posix, defaultDockerFolders(HostKind::Posix));
        QVERIFY(!path.split(u':').contains(QString()));
    }

    void findsTheFirstFolderThatHoldsTheProgram() {
        QTemporaryDir dir;
        for (const char* sub : {"empty", "first", "second"})
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(sub)));
        for (const char* sub : {"first", "second"}) {
            QFile program(dir.path() + u'/' + QString::fromLatin1(sub) + QStringLiteral("/docker"));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.close();
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString searchPath = dir.path() + QStringLiteral("/empty::") + dir.path() +
                                   QStringLiteral("/first:") + dir.path() + QStringLiteral("/second");
        QCOMPARE(findProgram(QStringLiteral("docker"), searchPath, HostKind::Posix),
                 dir.path() + QStringLiteral("/first/docker"));
        QCOMPARE(
            findProgram(QStringLiteral("docker"), dir.path() + QStringLiteral("/empty"), HostKind::Posix),
            QString());
    }

    void skipsAFileThatIsNotExecutable() {
        QTemporaryDir dir;
        QFile program(dir.path() + QStringLiteral("/docker"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (QFileInfo(program).isExecutable())
            QSKIP("this file system marks every file executable");
        QCOMPARE(findProgram(QStringLiteral("docker"), dir.path(), HostKind::Posix), QString());
    }
};

QTEST_GUILESS_MAIN(DockerSearchPathTest)
#include "tst_docker_search_path.moc"
