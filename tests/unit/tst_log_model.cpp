/*
 * Drives a LogModel through appended page lines, tool text fed in chunks, replacements, clearing
 * and mirroring, then compares the rows, their kinds and the signals sent. The two large tables
 * hold scripts of steps; play() turns each step into one model call, under a fold rule for output
 * and a prefix rule for errors. The model remembers a line that a stream has not ended, so the
 * order of the steps is part of each case. In many tests a QAbstractItemModelTester watches the
 * same model, so a wrong signal fails the test even where the final rows are right.
 */
#include "log/log_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace ruvanta;
using namespace Qt::StringLiterals;
using RowKind = LogModel::RowKind;
using RowKinds = QList<RowKind>;

namespace {

// Who writes to the log in a step: a tool's stream, or the page itself
// (a line, lines split at "\n", or the newest line replaced).
enum class Source { Output, Error, PageLine, PageLines, Replace, Clear };
// One call on the model. The kind matters for page lines and replacements alone: play() does not
// pass it on for tool text, whose kind the model works out itself, nor for a clear.
struct Step {
    Source source;
    QString text;
    RowKind kind = RowKind::Info; // what the page says its lines are
};
using Steps = QList<Step>;

Step out(const QString& text) {
    return {Source::Output, text};
}
Step err(const QString& text) {
    return {Source::Error, text};
}
Step page(const QString& text, RowKind kind = RowKind::Info) {
    return {Source::PageLine, text, kind};
}
// The text is cut at each "\n" by play(), so "x\ny" is appended as a list of two rows in one call,
// both with the same kind.
Step pageLines(const QString& text, RowKind kind = RowKind::Info) {
    return {Source::PageLines, text, kind};
}
Step replace(const QString& text, RowKind kind = RowKind::Info) {
    return {Source::Replace, text, kind};
}

// Rules like the pages': output folds "[download]" rows, error rows are marked.
bool isReport(QStringView line) {
    // The marker may stand anywhere in the line, so a page line such as "[download] Destination:
    // a.mp4" counts as a report as well.
    return holds(line, u"[download]");
}
// Output gets no prefix, and one test serves for both halves of the fold: a report replaces the
// row before it if that row is a report too.
const StreamRule outputRule{ReplaceRule{isReport, isReport}, {}};
// Without a replace rule error lines do not fold, even when they hold the marker; each row just
// gets "E: " in front, once per row and not once per chunk.
const StreamRule errorRule{std::nullopt, u"E: "};

// Each step makes exactly one call on the model. The tests that count signals or compare the rows
// before and after a step rely on that.
void play(LogModel& model, const Step& step) {
    switch (step.source) {
    case Source::Output:
        model.feed(LogModel::Stream::Output, step.text, outputRule);
        break;
    case Source::Error:
        model.feed(LogModel::Stream::Error, step.text, errorRule);
        break;
    case Source::PageLine:
        model.append(step.text, step.kind);
        break;
    case Source::PageLines:
        model.append(step.text.split(u'\n'), step.kind);
        break;
    case Source::Replace:
        model.replaceLast(step.text, step.kind);
        break;
    case Source::Clear:
        model.clear();
        break;
    }
}

} // namespace

// The macro specializes a Qt template, so it stands at global scope, outside the unnamed namespace
// that holds Step. It lets a test table carry Steps as a column.
Q_DECLARE_METATYPE(Steps)

class LogModelTest : public QObject {
    Q_OBJECT
private slots:
    void staysAConsistentModelThroughEveryChange() {
        LogModel model;
        // Attached while the model is still empty, so that it sees every change from the first row
        // on; in this mode what it finds is reported as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(QStringLiteral("🚀 start"));
        model.append(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // An empty list adds no row, and must not be announced as an insertion either.
        model.append(QStringList{});
        // This takes the place of "c", and the next call takes the place of this line: five lines
        // were given one after another to rows that end up as four.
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
        // The spies start after the two rows are in, so they count only what the replacement
        // sends.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.replaceLast(QStringLiteral("c"));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 1);
        // Row 1 is the last of the two; a signal for row 0 would mean that the wrong line was
        // reported as changed.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), LogModel::TextRole).toString(), QStringLiteral("c"));
    }

    // A rule that trims shows each row trimmed, however its line arrived.
    void aTrimmingRuleTrimsEachRow_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("rows");
        // The blanks of the first chunk belong to the same line as the text of the second, so the
        // line is trimmed as a whole and only then shown.
        QTest::newRow("blanks, then the line in a second chunk")
            << QStringList{"  ", "  some output \n"} << QStringList{"some output"};
        QTest::newRow("a line not ended yet") << QStringList{"  half "} << QStringList{"half"};
        // The carriage return ends the first chunk, and " b " in the next one redraws the line, so
        // "a" leaves no row; " c" is a line of its own.
        QTest::newRow("a redrawn line") << QStringList{" a \r", " b \n c\n"} << QStringList{"b", "c"};
        QTest::newRow("Thai and a no-break space") << QStringList{"\u00a0ไฟล์ \t\n"} << QStringList{"ไฟล์"};
    }
    void aTrimmingRuleTrimsEachRow() {
        QFETCH(QStringList, chunks);
        LogModel model;
        // No folding and no prefix: the third value alone, which turns trimming on, is under test.
        const StreamRule trimmed{std::nullopt, {}, true};
        for (const QString& chunk : chunks)
            model.feed(LogModel::Stream::Output, chunk, trimmed);
        QTEST(model.lines(), "rows");
    }

    // A page that shows its earlier rows before a job's: every change of the
    // job's log shows after them, and the job's log keeps its own rows only.
    void aMirrorFollowsItsSourceAfterItsOwnRows() {
        LogModel shown;
        shown.append(u"📂 picked"_s);
        LogModel job;
        job.append(u"🚀 before"_s);
        // Both logs already hold a row here, so the first same() checks that mirroring takes over
        // the rows the job has, not just later ones.
        shown.mirror(&job);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The page has one row of its own, so row n of the job is row n + 1 of the page; text and
        // kind must both agree.
        const auto same = [&] {
            QCOMPARE(shown.lines(), QStringList{u"📂 picked"_s} + job.lines());
            for (int row = 0; row < job.count(); ++row)
                QCOMPARE(shown.rowKind(row + 1), job.rowKind(row));
        };
        same();
        job.append(u"✅ a"_s, RowKind::Success);
        same();
        job.feed(LogModel::Stream::Output, u"[download] 1%\n"_s, outputRule);
        // The line is left open inside its marker, so for now it is a row of its own; it is no
        // report until the next chunk completes it.
        job.feed(LogModel::Stream::Output, u"[down"_s, outputRule);
        same();
        job.feed(LogModel::Stream::Output, u"load] 2%\n"_s, outputRule); // folds: a row goes
        same();
        job.feed(LogModel::Stream::Error, u"x\ry"_s, errorRule);
        // The newest row is the error line that is still open, and it is replaced while the mirror
        // is following.
        job.replaceLast(u"❌ z"_s, RowKind::Failure);
        same();
        QCOMPARE(job.lines().first(), u"🚀 before"_s);
        // Clearing the job takes away the mirrored rows only; the page's own row stays.
        job.clear();
        QCOMPARE(shown.lines(), QStringList{u"📂 picked"_s});
        job.append(u"c"_s);
        // Stopping leaves the rows already mirrored in place: "c" stays, while "d", added
        // afterwards, does not arrive.
        shown.stopMirroring();
        job.append(u"d"_s);
        QCOMPARE(shown.lines(), (QStringList{u"📂 picked"_s, u"c"_s}));
    }

    void linesAreKeptAsGiven() {
        LogModel model;
        const QString markup = QStringLiteral("<img src=x> <b>not bold</b> &amp;");
        model.append(markup);
        QCOMPARE(model.data(model.index(0), LogModel::TextRole).toString(), markup);
    }

    // Every row keeps what it is: the page's lines as the page says, the
    // tool's by the stream they came from and whether they report progress.
    void rowKinds_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<RowKinds>("kinds");
        // The emoji stay in the text; only the writer says what a line is.
        QTest::newRow("the page's lines as their writer says")
            << Steps{page("🚀 start"),
                     pageLines("📂 a\n✅ not said"),
                     page("✅ ok", RowKind::Success),
                     page("❌ bad", RowKind::Failure),
                     pageLines("x\ny", RowKind::Success),
                     page("")}
            << QStringList{"🚀 start", "📂 a", "✅ not said", "✅ ok", "❌ bad", "x", "y", ""}
            << RowKinds{RowKind::Info,    RowKind::Info,    RowKind::Info,    RowKind::Success,
                        RowKind::Failure, RowKind::Success, RowKind::Success, RowKind::Info};
        QTest::newRow("a replaced line takes the kind it is given")
            << Steps{page("✅ a", RowKind::Success), replace("❌ b", RowKind::Failure), page("c"),
                     replace("✅ d", RowKind::Success)}
            << QStringList{"❌ b", "✅ d"} << RowKinds{RowKind::Failure, RowKind::Success};
        // The old kind must not linger: the replaced row was a failure, and the default makes it
        // information again.
        QTest::newRow("a replaced line given no kind is information")
            << Steps{page("❌ a", RowKind::Failure), replace("b")} << QStringList{"b"}
            << RowKinds{RowKind::Info};
        QTest::newRow("tool lines by their stream, whatever markers they hold")
            << Steps{out("[info] a\n✅ tool\n"), err("❌ b\n")} << QStringList{"[info] a", "✅ tool", "E: ❌ b"}
            << RowKinds{RowKind::Tool, RowKind::Tool, RowKind::ToolError};
        QTest::newRow("lines redrawn with carriage returns over many chunks are progress")
            << Steps{out("\rHashed 1 of 3 pieces."), out("\rHashed 3 of 3 pieces."),
                     out("\nWriting metainfo file... done.\n")}
            << QStringList{"Hashed 3 of 3 pieces.", "Writing metainfo file... done."}
            << RowKinds{RowKind::Progress, RowKind::Tool};
        QTest::newRow("redrawn within one chunk, on either stream")
            << Steps{out("x\nframe=1\rframe=2\ny\n"), err("size=1\rsize=2\n")}
            << QStringList{"x", "frame=2", "y", "E: size=2"}
            << RowKinds{RowKind::Tool, RowKind::Progress, RowKind::Tool, RowKind::Progress};
        // The row is first shown as plain tool text. The carriage return comes a chunk later, so
        // the kind of a row already on show has to change.
        QTest::newRow("a row becomes progress when the tool first redraws it")
            << Steps{out("Hashed 1 of 9"), out("\rHashed 2 of 9\n")} << QStringList{"Hashed 2 of 9"}
            << RowKinds{RowKind::Progress};
        // Here the kind changes and the text does not. A model that compared only texts would send
        // no signal, and the check in rowKinds() would fail.
        QTest::newRow("a redraw of the same text too")
            << Steps{out("Hashed 1 of 9"), out("\rHashed 1 of 9")} << QStringList{"Hashed 1 of 9"}
            << RowKinds{RowKind::Progress};
        // The blanks do not wipe out the report, yet the row still counts as redrawn.
        QTest::newRow("a blank redraw is a redraw")
            << Steps{out("Hashed 5 of 9\r         \r"), out("\n")} << QStringList{"Hashed 5 of 9"}
            << RowKinds{RowKind::Progress};
        // A return at the end of a chunk can't be judged until more text comes: "two\r" followed
        // by "\n" is a line end, while "\r" followed by new text would be a redraw.
        QTest::newRow("a carriage return that ends a line is no redraw")
            << Steps{out("one\r\ntwo\r"), out("\nthree\r\r\n"), out("four\r")}
            << QStringList{"one", "two", "three", "four"}
            << RowKinds{RowKind::Tool, RowKind::Tool, RowKind::Tool, RowKind::Tool};
        QTest::newRow("reports of the page's rule are progress, folded or not")
            << Steps{out("[download] 1%\n[download] 2%\n[Merger] x\n"), out("[down"), out("load] 3%\n")}
            << QStringList{"[download] 2%", "[Merger] x", "[download] 3%"}
            << RowKinds{RowKind::Progress, RowKind::Tool, RowKind::Progress};
        // The page's line holds the marker, so the report folds onto it, and its kind goes from
        // information to progress.
        QTest::newRow("a page line a report folds onto becomes the tool's")
            << Steps{page("[download] Destination: a.mp4"), out("[download] 1%\n")}
            << QStringList{"[download] 1%"} << RowKinds{RowKind::Progress};
        QTest::newRow("a report that folds while it is typed")
            << Steps{out("[download] 1%\n[down"), out("load] 2%\nnext\n")}
            << QStringList{"[download] 2%", "next"} << RowKinds{RowKind::Progress, RowKind::Tool};
        // Once the report has folded, the earlier row is gone. The redraw to "done" holds no
        // marker, but it neither brings that row back nor makes this one a plain tool line.
        QTest::newRow("a folded row the tool redraws with other text stays progress")
            << Steps{out("[download] 1%\n"), out("\r[download] 5%"), out("\rdone")} << QStringList{"done"}
            << RowKinds{RowKind::Progress};
        // The page's line closes the open output line, so " more" starts a new row and does not
        // inherit the progress of "frame=2".
        QTest::newRow("the page's line after a tool's, then the tool again")
            << Steps{out("frame=1\rframe=2"), page("✅ done", RowKind::Success), out(" more\n")}
            << QStringList{"frame=2", "✅ done", " more"}
            << RowKinds{RowKind::Progress, RowKind::Success, RowKind::Tool};
        QTest::newRow("cleared, then fed") << Steps{page("❌ a"), {Source::Clear, {}}, err("b\n")}
                                           << QStringList{"E: b"} << RowKinds{RowKind::ToolError};
    }

    void rowKinds() {
        QFETCH(Steps, steps);
        QFETCH(QStringList, rows);
        QFETCH(RowKinds, kinds);
        LogModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        for (const Step& step : steps) {
            // The kinds are noted before the step and the spy is emptied, so that a change can be
            // laid to this step alone.
            RowKinds before;
            for (int row = 0; row < model.rowCount(); ++row)
                before.append(model.rowKind(row));
            changed.clear();
            play(model, step);
            // Views recolour a row only when told it changed.
            for (int row = 0; row < std::min(int(before.size()), model.rowCount()); ++row) {
                if (step.source == Source::Clear || model.rowKind(row) == before[row])
                    continue;
                // One dataChanged may cover several rows: its first two arguments are the top and
                // bottom index, and the row must lie between them, both included.
                const bool told =
                    std::any_of(changed.begin(), changed.end(), [row](const QList<QVariant>& args) {
                        return args[0].value<QModelIndex>().row() <= row &&
                               row <= args[1].value<QModelIndex>().row();
                    });
                QVERIFY2(told, qPrintable(step.text));
            }
        }
        QCOMPARE(model.lines(), rows);
        // The kind can be read in two ways, by rowKind() and by the role that views use, which
        // gives a number. Both must yield the expected list.
        RowKinds stored;
        RowKinds shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            stored.append(model.rowKind(row));
            shown.append(RowKind(model.data(model.index(row), LogModel::RowKindRole).toInt()));
        }
        QCOMPARE(stored, kinds);
        QCOMPARE(shown, kinds);
    }

    // A fold rule's test: whether a line holds a tool's marker anywhere.
    void holdsFindsAMarkerAnywhere_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        QTest::newRow("first") << "[download] 5.0%" << true;
        // The colour code has a "[" of its own, so a search that stopped at the first bracket
        // would miss the marker behind it.
        QTest::newRow("after a prefix") << "\x1b[0;32m[download] 5.0%" << true;
        QTest::newRow("last") << "note [download]" << true;
        // The second "[" must be tried as a new start after the first one fails.
        QTest::newRow("after its own first character") << "[[download] x" << true;
        QTest::newRow("after a near miss") << "[downloa [download]" << true;
        // The text ends two characters short of the whole marker, so the search must stop at the
        // end of the line without a match.
        QTest::newRow("cut at the end") << "[youtube] clip [downloa" << false;
        QTest::newRow("another marker") << "[youtube] clip5: Downloading webpage" << false;
        QTest::newRow("shorter than the marker") << "[down" << false;
        QTest::newRow("empty") << "" << false;
    }
    void holdsFindsAMarkerAnywhere() {
        QFETCH(QString, text);
        QFETCH(bool, held);
        QCOMPARE(holds(text, u"[download]"), held);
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
        // Nothing follows the last return, so the text before it is still what is seen.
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
        // After the second chunk the row reads "Hashed 1" for a moment; the third continues that
        // text, so the open line has to be kept and not just its row.
        QTest::newRow("a redraw cut inside its text")
            << Steps{out("\rHashed 9 of 10"), out("\rHashed 1"), out("0 of 10\n")}
            << QStringList{"Hashed 10 of 10"};
        QTest::newRow("carriage return and line feed end a line")
            << Steps{out("one\r\ntwo\r"), out("\nthree\r\n")} << QStringList{"one", "two", "three"};
        QTest::newRow("a blank redraw keeps the last report")
            << Steps{out("Hashed 5 of 9\r         \r"), out("\n")} << QStringList{"Hashed 5 of 9"};
        // Blank is judged over the whole line: the three blanks ended by the next chunk leave no
        // row. "  two  " keeps its spaces because this rule does not trim.
        QTest::newRow("blank lines have no row; kept ones stay untrimmed")
            << Steps{out("\n  \n\t\r\n  two  \n"), out("   "), out("\n\n")} << QStringList{"  two  "};
        // Two blanks without a row are still remembered; with the two of the next chunk they make
        // the four before "x".
        QTest::newRow("blank so far, then text: one row with all of it")
            << Steps{out("  "), out("  x\n")} << QStringList{"    x"};
        // Output redraws row 0 although the error line below it is newer, so each stream has to
        // know its own open row, not just the last one.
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
        // When the open row folds into the one above, its place is free, and "next" must land
        // there, with no gap or stale row left.
        QTest::newRow("and the lines after it take their rows")
            << Steps{out("[download] 1%\n[down"), out("load] 2%\nnext\nlast")}
            << QStringList{"[download] 2%", "next", "last"};
        // The row above holds the marker, but the error stream is still writing it; folding onto
        // it would leave " ends" with no line to go on.
        QTest::newRow("nothing folds onto a line another stream has not ended")
            << Steps{err("[download] warning"), out("[download] 2%\n"), err(" ends\n")}
            << QStringList{"E: [download] warning ends", "[download] 2%"};
        // Both open lines end with the page's row, so the line feed that arrives for the error
        // stream afterwards adds nothing.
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
            play(model, step);
            // However many lines a chunk has, it may send two signals at most, such as one change
            // of existing rows and one insertion.
            QVERIFY2(changed.count() + inserted.count() + removed.count() <= 2, qPrintable(step.text));
            // Within a step rows are added or taken away, not both.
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
        // Every sixth line from 5 to 497 is another marker, 83 in all. Reports 1 to 4 fold onto
        // the 0% row, and each later stretch between two such lines folds into one row.
        for (int n = 1; n <= 500; ++n)
            chunk += n % 6 == 5 ? u"[youtube] clip%1\n"_s.arg(n) : u"\r[download] %1%\n"_s.arg(n);
        // Left open on purpose: it holds the marker, so it folds onto the row of 498 to 500 at
        // once, and the next feed goes on with it.
        chunk += u"[download] 50"_s;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.feed(LogModel::Stream::Output, chunk, outputRule);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        // One row for the first stretch, then 83 pairs of a clip line and the folded reports after
        // it: 167 rows.
        QCOMPARE(model.count(), 1 + 2 * 83);
        QCOMPARE(model.lines().at(1), u"[youtube] clip5"_s);
        QCOMPARE(model.lines().last(), u"[download] 50"_s);
        // The open text becomes "[download] 500.0%" and is redrawn as 501% in the same chunk, all
        // in the last row, so the count stays the same.
        model.feed(LogModel::Stream::Output, u"0.0%\r[download] 501%\n"_s, outputRule);
        QCOMPARE(model.lines().last(), u"[download] 501%"_s);
        QCOMPARE(model.count(), 1 + 2 * 83);
    }

    void shownText() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        LogModel model;
        // Appended as a page line and not fed, so the carriage returns stay in the stored text,
        // and only the shown role works out what is left of them.
        model.append(line);
        QCOMPARE(model.data(model.index(0), LogModel::ShownRole).toString(), shown);
        QCOMPARE(model.data(model.index(0), LogModel::TextRole).toString(), line);
    }
};

// Runs the tests with a core application and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LogModelTest)
#include "tst_log_model.moc"
