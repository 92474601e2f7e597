// The progress parsers over rows recorded from the tools in our images
// (tests/fixtures/<tool>/) and over variants the recordings do not show.

#include "engine/run_progress.h"
#include "log/log_model.h"
#include "tools/ffmpeg_tool.h"
#include "tools/mktorrent_tool.h"
#include "tools/sheet_tool.h"
#include "tools/ytdlp_tool.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

using namespace ruvanta;
using namespace Qt::StringLiterals;

namespace {

using Parser = std::function<std::optional<Progress>(QStringView)>;
// Used in two places: as a whole expected result it means the row is no report, and inside a
// Progress it means that one field is unknown. A row that is a report but gives no numbers is
// working instead, and the two must not be mixed up.
constexpr auto none = std::nullopt;
const Progress working{}; // under way, how far unknown

// One row as a tool prints it, carriage returns included, and what its parser should make of it.
struct Case {
    QString row;
    std::optional<Progress> expected;
};

// RUVANTA_FIXTURES is a string literal set by the build. A missing recording aborts the run,
// because returning empty text would give the tests nothing to check.
QString fixture(const QString& name) {
    QFile file(QStringLiteral(RUVANTA_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Each report of a recording as a terminal would show it in turn: lines,
// and within a line every text between carriage returns.
QStringList reports(const QString& text) {
    // Splitting "a\rb\n" gives "a" and "b"; the empty text after the line break is dropped.
    // trimmed() only decides whether a piece is blank: the piece itself keeps its padding, so the
    // parsers meet the spaces the tools print.
    QStringList result;
    for (const QString& line : text.split(u'\n'))
        for (const QString& report : line.split(u'\r'))
            if (!report.trimmed().isEmpty())
                result.append(report);
    return result;
}

// Keeps one entry per report, also where the parser gives nothing, so that a test can count the
// rows that are not progress. known() drops those entries.
QList<std::optional<Progress>> parsedReports(const QString& text, const Parser& parse) {
    QList<std::optional<Progress>> result;
    for (const QString& report : reports(text))
        result.append(parse(report));
    return result;
}

QList<Progress> known(const QList<std::optional<Progress>>& parsed) {
    QList<Progress> result;
    for (const auto& progress : parsed)
        if (progress)
            result.append(*progress);
    return result;
}

// Two missing values are equal and a missing one never equals a number. The tolerance is 1e-9 for
// expected values up to 1 and grows with larger ones, about 3.7e-6 for 3,723 seconds, because
// quotients such as 26.29 / 0.864 need not agree to the last bit.
bool near(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || std::abs(*a - *b) < 1e-9 * std::max(1.0, std::abs(*b));
}

// Serves failure messages and also the comparison in aRowReadsAsTheLogShowsIt, where two results
// count as equal if they agree to 12 significant digits. A missing field prints as "-".
QString describe(const std::optional<Progress>& progress) {
    if (!progress)
        return u"none"_s;
    const auto number = [](std::optional<double> value) {
        return value ? QString::number(*value, 'g', 12) : u"-"_s;
    };
    return u"{fraction %1, left %2}"_s.arg(number(progress->fraction), number(progress->secondsLeft));
}

// By default QVERIFY2 returns from this helper, not from the slot that called it. The first wrong
// row therefore ends its own list and fails the test, but the caller goes on to its next
// statement.
void checkCases(const QList<Case>& cases, const Parser& parse) {
    for (const Case& c : cases) {
        const std::optional<Progress> got = parse(c.row);
        // The order of the conditions matters: the fields are read only once both sides are known
        // to hold a value.
        const bool same = got.has_value() == c.expected.has_value() &&
                          (!got || (near(got->fraction, c.expected->fraction) &&
                                    near(got->secondsLeft, c.expected->secondsLeft)));
        QVERIFY2(same,
                 qPrintable(u"%1: got %2, expected %3"_s.arg(c.row, describe(got), describe(c.expected))));
    }
}

// Equal neighbours pass, as do lists of none or one. A missing fraction counts as 0, so a leading
// row without a number is fine, but losing the number after a report above 0 is a step back and
// fails.
bool nonDecreasing(const QList<Progress>& list) {
    for (qsizetype i = 1; i < list.size(); ++i)
        if (list[i].fraction.value_or(0) < list[i - 1].fraction.value_or(0))
            return false;
    return true;
}

const Parser ytdlp = [](QStringView row) { return ytdlpTool::progress(row); };
const Parser mktorrent = [](QStringView row) { return mktorrentTool::progress(row); };
const Parser sheet = [](QStringView row) { return sheetTool::progress(row); };
// An ffmpeg row tells the time reached, not a share, so its parser needs the length of the source.
// The length is captured by value because the returned function outlives this call.
Parser ffmpegOver(double seconds) {
    return [seconds](QStringView row) { return ffmpegTool::progress(row, seconds); };
}

} // namespace

class TestProgressParsers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Some rows only look like reports. A destination whose file name contains "100% of 5 ETA
    // 00:07" must stay without numbers, and a percentage after [info] instead of [download] must
    // give nothing.
    void ytdlpRows() {
        // Percentages become shares and the ETA becomes seconds: 01:02:03 is 3600 + 120 + 3 =
        // 3723. "Unknown" and "--:--:--" leave the time empty but keep the share. The closing rows
        // at 100% have no ETA and still give 0 seconds left, as does a file that was downloaded
        // before.
        checkCases(
            {
                {u"[download]   0.0% of    6.00MiB at  231.33KiB/s ETA 00:26"_s, Progress{0.0, 26.0}},
                {u"[download]  49.9% of    6.00MiB at 1022.96KiB/s ETA 00:03"_s, Progress{0.499, 3.0}},
                {u"[download]  42.3% of ~  12.34MiB at    1.23MiB/s ETA 01:02:03 (frag 3/20)"_s,
                 Progress{0.423, 3723.0}},
                {u"[download]   0.1% of ~   1.58MiB at      0.00B/s ETA Unknown (frag 0/20)"_s,
                 Progress{0.001, none}},
                {u"[download]  20.3% of ~   1.60MiB at  283.53KiB/s ETA 00:05 (frag 4/20)"_s,
                 Progress{0.203, 5.0}},
                {u"[download]  12.0% of  812.34GiB at  Unknown B/s ETA --:--:--"_s, Progress{0.12, none}},
                {u"[download] 100% of    6.00MiB in 00:00:06 at 1022.23KiB/s"_s, Progress{1.0, 0.0}},
                {u"[download] 100% of    1.59MiB in 00:00:05 at 282.83KiB/s               "_s,
                 Progress{1.0, 0.0}},
                {u"[download] 100% of    6.00MiB"_s, Progress{1.0, 0.0}},
                {u"[download] 100.0% of    6.00MiB at 1023.08KiB/s ETA 00:00"_s, Progress{1.0, 0.0}},
                {u"[download] /data/out/blob_[blob].unknown_video has already been downloaded"_s,
                 Progress{1.0, 0.0}},
                {u"[download] /downloads/คลิป: ทดสอบ, 'หนึ่ง'_[a1].mp4 has already been downloaded"_s,
                 Progress{1.0, 0.0}},
                {u"[download] Destination: /data/out/clip_[clip].mp4"_s, working},
                {u"[download] Destination: /downloads/100% of 5 ETA 00:07_[x].mp4"_s, working},
                {u"[download]    4.00MiB at 1022.67KiB/s (00:00:04)"_s, working},
                {u"[download]  512.00B at  Unknown B/s"_s, working},
                {u"[download]   N/A% at    1.00MiB/s ETA Unknown"_s, working},
                // Redrawn rows as the log keeps them: the last report counts.
                {u"\r[download]   0.0% of    6.00MiB at  231.33KiB/s ETA 00:26\r[download]  49.9% of    "
                 u"6.00MiB at "
                 "1022.96KiB/s ETA 00:03"_s,
                 Progress{0.499, 3.0}},
                {u"[download]  16.7% of    6.00MiB at 1021.02KiB/s ETA 00:05\r"_s, Progress{0.167, 5.0}},
                {u"[download] Resuming download at byte 1024"_s, none},
                {u"[download] Downloading item 2 of 5"_s, none},
                {u"[generic] Extracting URL: http://127.0.0.1:8000/blob.bin"_s, none},
                {u"[hlsnative] Total fragments: 20"_s, none},
                {u"[info] 50% of x: Downloading 1 format(s): 0"_s, none},
                {u"[VideoRemuxer] Remuxing video from mp4 to mkv; Destination: /data/out/clip_[clip].mkv"_s,
                 none},
                {u"WARNING: [generic] Falling back on generic information extractor"_s, none},
                {u""_s, none},
            },
            ytdlp);
    }

    void ytdlpRecordings() {
        // A file of known size: its destination, then reports that only grow, each with a time left.
        const auto direct = parsedReports(fixture(u"ytdlp/direct.txt"_s), ytdlp);
        const QList<Progress> directKnown = known(direct);
        QCOMPARE(direct.count(std::nullopt), 3); // [generic] and [info] lines
        QCOMPARE(directKnown.first(), working);
        // The destination row and 17 rows with a percentage.
        QCOMPARE(directKnown.size(), 18);
        QVERIFY(nonDecreasing(directKnown));
        // The first entry is the destination, which has neither a share nor a time, so it is left
        // out.
        for (const Progress& p : directKnown.sliced(1))
            QVERIFY(p.fraction && p.secondsLeft);
        QCOMPARE(directKnown.last(), (Progress{1.0, 0.0}));

        // Fragments: the estimate of the size moves, the time is unknown at first.
        const QList<Progress> hls = known(parsedReports(fixture(u"ytdlp/hls.txt"_s), ytdlp));
        QCOMPARE(hls.first(), working);
        const QList<Progress> hlsReports = hls.sliced(1);
        QVERIFY(
            std::all_of(hlsReports.begin(), hlsReports.end(), [](const Progress& p) { return p.fraction; }));
        // Both kinds must occur, reports without a time and reports with one; otherwise the
        // recording would no longer cover the change from one to the other.
        QVERIFY(std::any_of(hlsReports.begin(), hlsReports.end(),
                            [](const Progress& p) { return !p.secondsLeft; }));
        QVERIFY(std::any_of(hlsReports.begin(), hlsReports.end(),
                            [](const Progress& p) { return p.secondsLeft; }));
        QCOMPARE(hls.last(), (Progress{1.0, 0.0}));

        // No size from the server: under way until the closing report.
        const QList<Progress> unknown = known(parsedReports(fixture(u"ytdlp/unknown-size.txt"_s), ytdlp));
        // Also guards the next check: end() - 1 needs at least one element, and all_of over an
        // empty range would pass without testing anything.
        QVERIFY(unknown.size() > 10);
        QVERIFY(
            std::all_of(unknown.begin(), unknown.end() - 1, [](const Progress& p) { return p == working; }));
        QCOMPARE(unknown.last(), (Progress{1.0, 0.0}));

        const QList<Progress> again = known(parsedReports(fixture(u"ytdlp/already-downloaded.txt"_s), ytdlp));
        // The parentheses build a list of four equal entries; braces would ask for a list of the
        // elements written inside.
        QCOMPARE(again, (QList<Progress>(4, Progress{1.0, 0.0})));
    }

    void ffmpegRows() {
        // Pairs a row with the source length to parse it against, since the same row means
        // different shares for different lengths.
        struct FfmpegCase {
            double duration;
            Case c;
        };
        // The share is time / duration and the time left is (duration - time) / speed: 33.71 s of
        // 60 at 0.864x leaves 26.29 / 0.864, about 30.4 s. A time past the end gives 1.0 and 0 s,
        // and a negative one gives share 0 while the time left still counts it, 60.04 s at 1x. A
        // speed of 0 or N/A leaves the time empty, which avoids dividing by zero. Metadata that
        // contains time= and speed= is no report.
        const QList<FfmpegCase> cases{
            {60,
             {u"frame= 1009 fps= 26 q=29.0 size=     512kB time=00:00:33.71 bitrate= 124.4kbits/s speed=0.864x    "_s,
              Progress{33.71 / 60, (60 - 33.71) / 0.864}}},
            {60,
             {u"frame= 1800 fps=0.0 q=-1.0 Lsize=    2674kB time=00:01:00.02 bitrate= 364.9kbits/s "
              "speed=1.51e+03x    "_s,
              Progress{1.0, 0.0}}},
            {60,
             {u"frame=    0 fps=0.0 q=-1.0 size=       0kB time=00:00:00.02 bitrate=  16.5kbits/s speed=N/A    "_s,
              Progress{0.02 / 60, none}}},
            {60,
             {u"frame=    1 fps=0.0 q=0.0 size=       1kB time=00:00:00.00 bitrate=N/A speed=   0x    "_s,
              Progress{0.0, none}}},
            {60,
             {u"size=       0kB time=00:00:10.02 bitrate=   0.1kbits/s speed=4.02e+03x    "_s,
              Progress{10.02 / 60, (60 - 10.02) / 4020}}},
            {60,
             {u"frame=   12 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A speed=N/A    "_s, working}},
            {60,
             {u"frame=    3 fps=0.0 q=0.0 size=       0kB time=-00:00:00.04 bitrate=N/A speed=1x"_s,
              Progress{0.0, 60.04}}},
            {7200,
             {u"frame=93087 fps= 60 q=28.0 size= 1048576kB time=01:02:03.50 bitrate=2000.0kbits/s speed=2.5x"_s,
              Progress{3723.5 / 7200, (7200 - 3723.5) / 2.5}}},
            // Redrawn: the last report counts.
            {60,
             {u"frame=   43 fps=0.0 q=0.0 size=       1kB time=00:00:01.53 bitrate=   5.4kbits/s speed=3.02x "
              u"   \r"
              "frame=   52 fps= 47 q=29.0 size=       1kB time=00:00:01.83 bitrate=   4.5kbits/s speed=1.64x    \r"_s,
              Progress{1.83 / 60, (60 - 1.83) / 1.64}}},
            // No known length: under way, how far unknown.
            {0,
             {u"frame=   52 fps= 47 q=29.0 size=       1kB time=00:00:01.83 bitrate=   4.5kbits/s speed=1.64x"_s,
              working}},
            {std::nan(""),
             {u"size=       0kB time=00:00:10.02 bitrate=   0.1kbits/s speed=4.02e+03x"_s, working}},
            {60, {u"      comment         : time=00:00:10.00 speed=2x"_s, none}},
            {60, {u"  Duration: 00:01:00.03, start: 0.000000, bitrate: 371 kb/s"_s, none}},
            {60, {u"Press [q] to stop, [?] for help"_s, none}},
            {60, {u"[libx264 @ 0x56085b344640] kb/s:41.87"_s, none}},
        };
        // One list per case, because each needs a parser bound to its own length.
        for (const FfmpegCase& f : cases)
            checkCases({f.c}, ffmpegOver(f.duration));
    }

    void ffmpegRecordings() {
        // Every statistics report gives a share of the 60-second source; nothing else does.
        for (const QString& name :
             {u"ffmpeg/encode-stopped.txt"_s, u"ffmpeg/remux.txt"_s, u"ffmpeg/encode-start.txt"_s}) {
            for (const QString& report : reports(fixture(name))) {
                const auto progress = ffmpegTool::progress(report, 60);
                // ffmpeg begins its statistics with frame= when there is video and with size= when
                // there is none.
                const bool statistics = report.startsWith(u"frame=") || report.startsWith(u"size=");
                // Checked in both directions: a statistics row without a share fails, and so does
                // any other row with one. The test is for presence, not value, so a share of 0.0
                // counts as given.
                QVERIFY2(statistics == (progress && progress->fraction), qPrintable(name + u": "_s + report));
            }
        }
        // Stopped part way: grows to 34.2 s of 60, the time left at each reported speed.
        const QList<Progress> stopped =
            known(parsedReports(fixture(u"ffmpeg/encode-stopped.txt"_s), ffmpegOver(60)));
        // The checks after this would pass on an empty or nearly empty list, so a minimum comes
        // first.
        QVERIFY(stopped.size() > 10);
        QVERIFY(nonDecreasing(stopped));
        QVERIFY(std::all_of(stopped.begin(), stopped.end(), [](const Progress& p) { return p.secondsLeft; }));
        // Compared with Progress's own ==, not with near(), so the expected value is written as
        // the same division: 25.8 s of source at 0.821x, about 31.4 s.
        QCOMPARE(stopped.last(), (Progress{34.2 / 60, (60 - 34.2) / 0.821}));
        // A remux ends a frame past the source's 60 s: done, not past done.
        const QList<Progress> remux = known(parsedReports(fixture(u"ffmpeg/remux.txt"_s), ffmpegOver(60)));
        QCOMPARE(remux.size(), 2);
        QCOMPARE(remux.last(), (Progress{1.0, 0.0}));
        // The encoder's look-ahead: nothing written yet, speed 0: no time left.
        const QList<Progress> start =
            known(parsedReports(fixture(u"ffmpeg/encode-start.txt"_s), ffmpegOver(60)));
        QCOMPARE(start.first(), (Progress{0.0, none}));
    }

    // The rows carry no time, so secondsLeft stays empty even at 300 of 300. A total of 0 gives a
    // report without a share instead of a division by zero. Text after the full stop disqualifies
    // a row: the whole report has to match.
    void mktorrentRows() {
        checkCases(
            {
                {u"Hashed 0 of 300 pieces."_s, Progress{0.0, none}},
                {u"Hashed 94 of 300 pieces."_s, Progress{94.0 / 300, none}},
                {u"Hashed 300 of 300 pieces."_s, Progress{1.0, none}},
                {u"\rHashed 0 of 300 pieces.\rHashed 94 of 300 pieces.\rHashed 243 of 300 pieces."_s,
                 Progress{243.0 / 300, none}},
                {u"Hashed 3 of 0 pieces."_s, working},
                {u"Hashed 94 of 300 pieces. and more"_s, none},
                {u"Hashed 94 pieces."_s, none},
                {u"Writing metainfo file... done."_s, none},
                {u"mktorrent 1.1 (c) 2007, 2009 Emil Renner Berthing"_s, none},
            },
            mktorrent);
    }

    void mktorrentRecordings() {
        const auto fractions = [](const QString& name) {
            QList<double> result;
            // A report without a share becomes -1, which no expected list contains, so it shows up
            // as a mismatch instead of passing for 0.
            for (const Progress& p : known(parsedReports(fixture(name), mktorrent)))
                result.append(p.fraction.value_or(-1));
            return result;
        };
        // The first recording opens at 0 and the next at 6 of 4800: the parser must not depend on
        // seeing a zero first.
        QCOMPARE(fractions(u"mktorrent/hash.txt"_s), (QList<double>{0.0, 94.0 / 300, 243.0 / 300, 1.0}));
        QCOMPARE(fractions(u"mktorrent/hash-small-pieces.txt"_s),
                 (QList<double>{6.0 / 4800, 3058.0 / 4800, 1.0}));
    }

    // The error row quotes a file called "frame 3 of 16.mp4"; it must not count as a report,
    // because the words are not at the start of the row. A row ending in a carriage return still
    // shows its last report.
    void sheetRows() {
        checkCases(
            {
                {u"frame 0 of 16"_s, Progress{0.0, none}},
                {u"frame 3 of 16"_s, Progress{3.0 / 16, none}},
                {u"frame 16 of 16"_s, Progress{1.0, none}},
                {u"frame 2 of 16\rframe 3 of 16\r"_s, Progress{3.0 / 16, none}},
                {u"vcsi: wrote sheet.jpg"_s, none},
                {u"vcsi: cannot read a frame at 12.0 s of 'frame 3 of 16.mp4': no frame there"_s, none},
                {u"frame 3 of"_s, none},
            },
            sheet);
        QList<Progress> expected;
        // The recording must yield 17 reports, 0 to 16, in order and without repeats. Dividing by
        // 16.0 avoids integer division, and sixteenths are exact in binary, so comparing them with
        // == is reliable.
        for (int n = 0; n <= 16; ++n)
            expected.append(Progress{n / 16.0, none});
        QCOMPARE(known(parsedReports(fixture(u"sheet/vcsi.txt"_s), sheet)), expected);
    }

    // A row that the log keeps with its carriage returns reads as the report it shows.
    void aRowReadsAsTheLogShowsIt() {
        const QList<std::pair<QString, Parser>> recordings{
            {u"ytdlp/direct.txt"_s, ytdlp},
            {u"ytdlp/hls.txt"_s, ytdlp},
            {u"ffmpeg/encode-stopped.txt"_s, ffmpegOver(60)},
            {u"mktorrent/hash.txt"_s, mktorrent},
        };
        for (const auto& [name, parse] : recordings) {
            int redrawn = 0;
            // Split at line breaks only, unlike reports(), so that redrawn lines reach the parser
            // with their carriage returns.
            for (const QString& line : fixture(name).split(u'\n')) {
                // A single carriage return may merely begin or end a line; two or more mean that
                // it was drawn over.
                redrawn += line.count(u'\r') > 1;
                const auto whole = parse(line);
                // shownText() reduces the line to what the log displays. If it and the parser
                // disagreed on which report is the last, the bar and the log would show different
                // numbers.
                const auto shown = parse(LogModel::shownText(line));
                QVERIFY2(describe(whole) == describe(shown), qPrintable(name + u": "_s + describe(whole)));
            }
            // Ensures the recording held at least one redrawn line, without which the comparison
            // above would prove little.
            QVERIFY2(redrawn > 0, qPrintable(name));
        }
    }

    // What the bar under a start button says.
    void theBarsText_data() {
        QTest::addColumn<Progress>("progress");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing known") << Progress{} << 1 << 1 << "กำลังทำงาน...";
        // Rounding to the nearest would show 100% before the work is done.
        QTest::newRow("percent, floored") << Progress{0.999, {}} << 1 << 1 << "99%";
        // 6.2 s becomes 0:07, so 0:00 isn't shown while time remains.
        QTest::newRow("time left, rounded up") << Progress{0.42, 6.2} << 1 << 1 << "42% · เหลืออีก 0:07";
        // 3 * 3600 + 5 * 60 + 9 is 11,109 s. The hours appear only when there are some, and the
        // minutes are then padded to two digits.
        QTest::newRow("hours") << Progress{0.01, 3 * 3600 + 5 * 60 + 9.0} << 1 << 1 << "1% · เหลืออีก 3:05:09";
        // With more than one item the position comes first, and it replaces the general "working"
        // text when nothing else is known. With a single item no position is shown.
        QTest::newRow("an item of a queue") << Progress{} << 2 << 5 << "รายการ 2 จาก 5";
        QTest::newRow("all of it") << Progress{1.0, 0.0} << 3 << 3 << "รายการ 3 จาก 3 · 100% · เหลืออีก 0:00";
    }
    void theBarsText() {
        QFETCH(Progress, progress);
        QFETCH(int, item);
        QFETCH(int, items);
        QFETCH(QString, text);
        QCOMPARE(RunProgress::describe(progress, item, items), text);
    }

    // A chunk holds many reports: the newest counts, and a flood of reports
    // that shows the same redraws nothing.
    void theBarFollowsTheNewestReport() {
        RunProgress bar;
        QSignalSpy changed(&bar, &RunProgress::changed);
        // The row would parse as 1 of 10, but follow() before begin() must leave the bar inactive.
        bar.follow(u"Hashed 1 of 10 pieces.", mktorrentTool::progress);
        QVERIFY(!bar.active()); // no run, no bar
        bar.begin();
        QVERIFY(bar.active());
        QVERIFY(!bar.determinate());
        // One chunk mixes an ordinary line, two redraws and blank lines. The newest report gives 5
        // / 10 = 0.5, and the blank lines after it must not clear it.
        bar.follow(u"mktorrent 1.1\n\rHashed 1 of 10 pieces.\rHashed 5 of 10 pieces.\n\n",
                   mktorrentTool::progress);
        QCOMPARE(bar.value(), 0.5);
        QVERIFY(bar.determinate());
        // Delivers a redraw that may still be pending, so that it isn't counted against the chunks
        // that follow.
        QCoreApplication::processEvents();
        const qsizetype before = changed.size();
        bar.follow(u"\rHashed 5 of 10 pieces.\rHashed 5 of 10 pieces.", mktorrentTool::progress);
        bar.follow(u"Writing metainfo file... done.\n", mktorrentTool::progress); // says nothing of progress
        // Redraws can be deferred, so the events have to run before the count shows that none was
        // asked for.
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), before);
        // A row without progress leaves the last value standing instead of resetting it.
        QCOMPARE(bar.value(), 0.5);
        bar.end();
        QVERIFY(!bar.active());
    }

    // The chunks of one turn of the event loop redraw the bar once, with the
    // newest report; later chunks redraw it again, at most once a frame.
    void theChunksOfOneTurnRedrawTheBarOnce() {
        RunProgress bar;
        bar.begin();
        QSignalSpy changed(&bar, &RunProgress::changed);
        QList<double> shown;
        // Records the value at the moment of each signal, so the list shows both how often the bar
        // was redrawn and with what.
        connect(&bar, &RunProgress::changed, &bar, [&] { shown.append(bar.value()); });
        // No events run between these four calls, which makes them one turn of the event loop.
        for (int hashed = 1; hashed <= 4; ++hashed)
            bar.follow(QStringLiteral("\rHashed %1 of 10 pieces.").arg(hashed), mktorrentTool::progress);
        // The value changes inside follow(); only the signal waits for the event loop.
        QCOMPARE(bar.value(), 0.4); // at once
        QCOMPARE(changed.size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(shown, QList<double>{0.4});
        bar.follow(u"\rHashed 6 of 10 pieces.", mktorrentTool::progress);
        bar.follow(u"\rHashed 7 of 10 pieces.", mktorrentTool::progress);
        // The second redraw comes with a later frame, so the check polls while events run. The
        // whole list is compared: had 0.6 been drawn in between, it could never match.
        QTRY_COMPARE(shown, (QList<double>{0.4, 0.7}));
        bar.report({0.9, {}}); // a page's own report is drawn at once
        // No events run between report() and this line, so the signal must have been sent inside
        // the call.
        QCOMPARE(shown, (QList<double>{0.4, 0.7, 0.9}));
    }

    // A report still waiting for its frame is drawn before the bar moves to
    // the next item or ends: the last report of an item is seen.
    void aWaitingReportIsDrawnBeforeTheBarMovesOn_data() {
        QTest::addColumn<bool>("ends");
        QTest::newRow("next item") << false;
        QTest::newRow("end") << true;
    }
    void aWaitingReportIsDrawnBeforeTheBarMovesOn() {
        QFETCH(bool, ends);
        RunProgress bar;
        bar.begin(2);
        QStringList shown;
        // Connected after begin(2), so what is sent during that call isn't recorded and the first
        // entry belongs to the 10% report.
        connect(&bar, &RunProgress::changed, &bar, [&] { shown.append(bar.text()); });
        bar.follow(u"\rHashed 1 of 10 pieces.", mktorrentTool::progress);
        QCoreApplication::processEvents(); // drawn: the next report waits for a frame
        bar.follow(u"\rHashed 10 of 10 pieces.", mktorrentTool::progress);
        // Both ways on must first draw the waiting 100%. Were it dropped, the item would appear to
        // stop at 10%.
        if (ends)
            bar.end();
        else
            bar.startItem(2);
        // mid() returns a shorter list when fewer texts were recorded, so a lost report fails the
        // comparison instead of reading out of range.
        QCOMPARE(shown.mid(0, 2), (QStringList{u"รายการ 1 จาก 2 · 10%"_s, u"รายการ 1 จาก 2 · 100%"_s}));
        // Moving on clears the progress, so neither text has a percentage. After end() the
        // position stays at the item that was running.
        QCOMPARE(shown.last(), ends ? u"รายการ 1 จาก 2"_s : u"รายการ 2 จาก 2"_s);
    }
};

// The tests of the bar call processEvents() and wait for redraws, which needs the QCoreApplication
// created here but no display.
QTEST_GUILESS_MAIN(TestProgressParsers)
#include "tst_progress_parsers.moc"
