#pragma once

#include "engine/run_progress.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace ruvanta {

// Reads numbers and clocks from a tool's report in place: the progress
// parsers see every row of a flood of reports, so nothing is allocated.
class ReportReader {
public:
    explicit ReportReader(QStringView text)
        : m_text(text) {}

    QStringView rest() const { return m_text.sliced(m_pos); }
    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipSpaces();
    // Moves past `literal` if the rest starts with it.
    bool skip(QStringView literal);
    // Moves past the next `literal`; stays put when there is none.
    bool skipPast(QStringView literal);
    // A finite decimal number, with fraction and exponent ("1.51e+03");
    // no sign. Stays put when there is none.
    std::optional<double> number();
    // [-]H:MM:SS[.ff] or MM:SS in seconds; stays put when there is none.
    std::optional<double> clock();

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

namespace progressText {
// The text after the last "\r" that is followed by any; a row without "\r"
// as it is. `store` keeps the text when it had to be copied.
QStringView shownReport(QStringView row, QString& store);
// part / whole within 0..1; none unless whole > 0.
std::optional<double> share(double part, double whole);
// A report of the form "<before>N of M<after>" (blanks at its end aside):
// the share N / M; none for any other text.
std::optional<Progress> countReport(QStringView report, QStringView before, QStringView after);
} // namespace progressText

} // namespace ruvanta
