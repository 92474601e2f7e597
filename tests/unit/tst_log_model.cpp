#include "log/log_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace Qt::StringLiterals;
using Kind = LogModel::Kind;

namespace {

// Who writes to the log in a step: a tool's stream, or the page itself.
enum class Source { Output, Error, PageLine, Clear };
struct Step {
    Source source;
    QString text;
};
using Steps = QList<Step>;

Step out(const QString& text) {
    return {Source::Output, text};
}
Step err(const QString& text) {
    return {Source::Error, text};
}
Step page(const QString& text) {
    return {Source::PageLine, text};
}

// Rules like the pages': output folds "[download]" rows, error rows are marked.
bool isReport(QStringView line) {
    return holds(line, u"[download]");
}
const StreamRule outputRule{ReplaceRule{isReport, isReport}, {}};
const StreamRule errorRule{std::nullopt, u"E: "};

} // namespace

Q_DECLARE_METATYPE(Steps)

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

    // Tool text arrives in chunks cut anywhere; the rows are what a terminal
    // shows of it, one row per line.
    void feedingChunks_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a line split over two chunks is one row")
            << Steps{err("[out#0/mp4] video:5kB muxing overhead: "), err("7.40%\n")}
            << QStringList{"E: [out#0/mp4] video:5kB muxing overhead: 7.40%"};
        QTest::newRow("the last chunk without a line feed still shows")
            << Steps{out("one\ntw"), out("o\nthree")} << QStringList{"one", "two", "three"};
        QTest::newRow("carriage-return redraws over many chunks are one row")
            << Steps{out("\rHashed 1 of 3 pieces."), out("\rHashed 2 of 3 pieces."),
                     out("\rHashed 3 of 3 pieces."), out("\nWriting metainfo file... done.\n")}
            << QStringList{"Hashed 3 of 3 pieces.", "Writing metainfo file... done."};
        QTest::newRow("redraws within one chunk")
            << Steps{out("x\nframe=1\rframe=2\rframe=3\ny\n")} << QStringList{"x", "frame=3", "y"};
        QTest::newRow("a redraw cut inside its text")
            << Steps{out("\rHashed 9 of 10"), out("\rHashed 1"), out("0 of 10\n")}
            << QStringList{"Hashed 10 of 10"};
        QTest::newRow("carriage return and line feed end a line")
            << Steps{out("one\r\ntwo\r"), out("\nthree\r\n")} << QStringList{"one", "two", "three"};
        QTest::newRow("a blank redraw keeps the last report")
            << Steps{out("Hashed 5 of 9\r         \r"), out("\n")} << QStringList{"Hashed 5 of 9"};
        QTest::newRow("blank lines have no row; kept ones stay untrimmed")
            << Steps{out("\n  \n\t\r\n  two  \n"), out("   "), out("\n\n")} << QStringList{"  two  "};
        QTest::newRow("blank so far, then text: one row with all of it")
            << Steps{out("  "), out("  x\n")} << QStringList{"    x"};
        QTest::newRow("output and error each keep their own line")
            << Steps{out("\rHashed 1 of 2"), err("warn"), out("\rHashed 2 of 2"),
                     err("ing: slow\n"),     out("\n"),   err("done\n")}
            << QStringList{"Hashed 2 of 2", "E: warning: slow", "E: done"};
        QTest::newRow("every error row is marked")
            << Steps{err("ERROR: a\nERROR: b\n\n")} << QStringList{"E: ERROR: a", "E: ERROR: b"};
        QTest::newRow("reports fold into one row, other lines end the stretch")
            << Steps{out("[download] 1%\n[download] 2%\n"), out("[download] 3%\n[Merger] x\n[download] 4%\n")}
            << QStringList{"[download] 3%", "[Merger] x", "[download] 4%"};
        QTest::newRow("redrawn reports fold onto the destination row")
            << Steps{out("[info] a\n[download] Destination: a.mp4\n"), out("\r[download]   1.0% of 10MiB"),
                     out("\r[download] 100.0% of 10MiB"), out("\n[Merger] merging\n")}
            << QStringList{"[info] a", "[download] 100.0% of 10MiB", "[Merger] merging"};
        QTest::newRow("a report cut inside its marker still folds")
            << Steps{out("[download] 1%\n[down"), out("load] 2%\n")} << QStringList{"[download] 2%"};
        QTest::newRow("and the lines after it take their rows")
            << Steps{out("[download] 1%\n[down"), out("load] 2%\nnext\nlast")}
            << QStringList{"[download] 2%", "next", "last"};
        QTest::newRow("nothing folds onto a line another stream has not ended")
            << Steps{err("[download] warning"), out("[download] 2%\n"), err(" ends\n")}
            << QStringList{"E: [download] warning ends", "[download] 2%"};
        QTest::newRow("a line of the page ends the tool's lines")
            << Steps{out("partial"), err("half"), page("✅ done"), out(" more\n"), err("\n")}
            << QStringList{"partial", "E: half", "✅ done", " more"};
        QTest::newRow("clearing ends them too")
            << Steps{out("a\nb\nopen"), {Source::Clear, {}}, out("\rnew\n")} << QStringList{"new"};
    }

    void feedingChunks() {
        QFETCH(Steps, steps);
        QFETCH(QStringList, rows);
        LogModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (const Step& step : steps) {
            changed.clear();
            inserted.clear();
            removed.clear();
            switch (step.source) {
            case Source::Output:
                model.feed(LogModel::Stream::Output, step.text, outputRule);
                break;
            case Source::Error:
                model.feed(LogModel::Stream::Error, step.text, errorRule);
                break;
            case Source::PageLine:
                model.append(step.text);
                break;
            case Source::Clear:
                model.clear();
                break;
            }
            QVERIFY2(changed.count() + inserted.count() + removed.count() <= 2, qPrintable(step.text));
            QVERIFY(inserted.isEmpty() || removed.isEmpty());
        }
        QCOMPARE(model.lines(), rows);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.data(model.index(row), LogModel::ShownRole).toString(), rows[row]);
    }

    // One chunk of a flood: a long stretch of reports and the lines around it
    // make one change of the row before and one insertion.
    void aFloodChunkIsTwoModelChanges() {
        LogModel model;
        model.feed(LogModel::Stream::Output, u"[download] 0%\n", outputRule);
        QString chunk;
        for (int n = 1; n <= 500; ++n)
            chunk += n % 6 == 5 ? u"[youtube] clip%1\n"_s.arg(n) : u"\r[download] %1%\n"_s.arg(n);
        chunk += u"[download] 50"_s;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.feed(LogModel::Stream::Output, chunk, outputRule);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.count(), 1 + 2 * 83);
        QCOMPARE(model.lines().at(1), u"[youtube] clip5"_s);
        QCOMPARE(model.lines().last(), u"[download] 50"_s);
        model.feed(LogModel::Stream::Output, u"0.0%\r[download] 501%\n"_s, outputRule);
        QCOMPARE(model.lines().last(), u"[download] 501%"_s);
        QCOMPARE(model.count(), 1 + 2 * 83);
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
