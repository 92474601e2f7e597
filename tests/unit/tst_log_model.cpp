#include "tools/log_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using Kind = LogModel::Kind;

class LogModelTest : public QObject {
    Q_OBJECT
private slots:
    void staysAConsistentModelThroughEveryChange() {
        LogModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(QStringLiteral("🚀 start"));
        model.append(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        model.append(QStringList{});
        model.replaceLast(QStringLiteral("[download]  50.0%"));
        model.replaceLast(QStringLiteral("[download] 100.0%"));
        QCOMPARE(model.lines(), (QStringList{"🚀 start", "a", "b", "[download] 100.0%"}));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        model.replaceLast(QStringLiteral("first")); // nothing to replace: appended
        QCOMPARE(model.lines(), QStringList{"first"});
    }

    void replacingTheLastLineChangesOnlyThatRow() {
        LogModel model;
        model.append(QStringList{QStringLiteral("a"), QStringLiteral("b")});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.replaceLast(QStringLiteral("c"));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), LogModel::TextRole).toString(), QStringLiteral("c"));
    }

    void linesAreKeptAsGiven() {
        LogModel model;
        const QString markup = QStringLiteral("<img src=x> <b>not bold</b> &amp;");
        model.append(markup);
        QCOMPARE(model.data(model.index(0), LogModel::TextRole).toString(), markup);
    }

    void lineColours_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("terminal plain") << Kind::Terminal << "[download] 5%" << QColor("#69F0AE");
        QTest::newRow("terminal failure marker") << Kind::Terminal << "❌ failed" << QColor("#69F0AE");
        QTest::newRow("hashing") << Kind::Hashing << "hashed 10 of 20 pieces" << QColor("#FFAB40");
        QTest::newRow("hashing success marker") << Kind::Hashing << "✅ done" << QColor("#FFAB40");
        QTest::newRow("batch success") << Kind::Batch << "✅ ทำเสร็จ" << QColor("#4CAF50");
        QTest::newRow("batch failure") << Kind::Batch << "  ❌ error" << QColor("#F44336");
        QTest::newRow("batch both markers") << Kind::Batch << "❌ one ✅ two" << QColor("#4CAF50");
        QTest::newRow("batch neither") << Kind::Batch << "📂 a.mp4" << QColor("#EA80FC");
        QTest::newRow("batch empty") << Kind::Batch << "" << QColor("#EA80FC");
    }
    void lineColours() {
        QFETCH(Kind, kind);
        QFETCH(QString, line);
        LogModel model(kind);
        model.append(line);
        QTEST(model.data(model.index(0), LogModel::ColorRole).value<QColor>(), "colour");
    }

    // A row shows what a terminal would of a line that a tool redrew with
    // carriage returns; the stored line stays as it was.
    void shownText_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "[info] x"
                               << "[info] x";
        QTest::newRow("redrawn") << "[download]  1%\r[download]  2%"
                                 << "[download]  2%";
        QTest::newRow("leading carriage return") << "\r[download] 5%"
                                                 << "[download] 5%";
        QTest::newRow("trailing carriage return") << "frame=1\rframe=2\r"
                                                  << "frame=2";
        QTest::newRow("only carriage returns") << "\r\r"
                                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void shownText() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        LogModel model;
        model.append(line);
        QCOMPARE(model.data(model.index(0), LogModel::ShownRole).toString(), shown);
        QCOMPARE(model.data(model.index(0), LogModel::TextRole).toString(), line);
    }
};

QTEST_GUILESS_MAIN(LogModelTest)
#include "tst_log_model.moc"
