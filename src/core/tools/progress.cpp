/*
 * Turns the text a tool prints into numbers for a progress display. ReportReader walks a view with
 * one cursor: a call that matches moves the cursor past the match, and a call that fails leaves it
 * where it was, so a caller can try another form at the same place. shownReport picks the part of
 * a row to parse, and countReport combines the reader with share.
 */
#include "progress.h"

#include "log/log_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ruvanta {

namespace {
bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
} // namespace

void ReportReader::skipSpaces() {
    while (m_pos < m_text.size() && m_text[m_pos] == u' ')
        ++m_pos;
}

bool ReportReader::skip(QStringView literal) {
    if (!rest().startsWith(literal))
        return false;
    m_pos += literal.size();
    return true;
}

bool ReportReader::skipPast(QStringView literal) {
    const qsizetype at = m_text.indexOf(literal, m_pos);
    if (at < 0)
        return false;
    m_pos = at + literal.size();
    return true;
}

std::optional<double> ReportReader::number() {
    if (atEnd() || !isAsciiDigit(m_text[m_pos]))
        return std::nullopt;
    // Reports print short numbers: copy at most this many ASCII characters.
    char buffer[32];
    qsizetype length = 0;
    for (qsizetype i = m_pos; i < m_text.size() && length < qsizetype(sizeof buffer); ++i) {
        const char16_t c = m_text[i].unicode();
        // This only gathers candidates; from_chars decides how much of them is a number. The digit
        // required above rules out a sign or a leading dot.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-'))
            break;
        buffer[length++] = char(c);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + length, value);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // Advances by what was parsed, not by what was copied: for "12-5" the buffer holds four
    // characters, but the cursor moves two.
    m_pos += end - buffer;
    return value;
}

std::optional<double> ReportReader::clock() {
    const qsizetype start = m_pos;
    const bool negative = skip(u"-");
    double seconds = 0;
    int parts = 0;
    do {
        const qsizetype partStart = m_pos;
        int part = 0;
        // Stopping at nine digits keeps `part` within an int.
        for (; m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]) && m_pos - partStart < 9; ++m_pos)
            part = part * 10 + (m_text[m_pos].unicode() - u'0');
        if (m_pos == partStart) {
            m_pos = start;
            return std::nullopt;
        }
        // Each further part scales the earlier ones by sixty: "1:02:03" gives 1, then 62, then
        // 3723.
        seconds = seconds * 60 + part;
        ++parts;
    } while (skip(u":"));
    if (parts < 2) { // a lone number is no clock
        m_pos = start;
        return std::nullopt;
    }
    // Only the seconds have a fraction; a '.' without digits ends a sentence.
    if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && isAsciiDigit(m_text[m_pos + 1])) {
        double scale = 0.1;
        for (++m_pos; m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]); ++m_pos, scale /= 10)
            seconds += (m_text[m_pos].unicode() - u'0') * scale;
    }
    return negative ? -seconds : seconds;
}

namespace progressText {

QStringView shownReport(QStringView row, QString& store) {
    if (!row.contains(u'\r'))
        return row;
    store = LogModel::shownText(row);
    return store;
}

std::optional<double> share(double part, double whole) {
    // Written as a negation so that a NaN `whole` is refused along with zero and negatives.
    if (!(whole > 0) || !std::isfinite(part) || !std::isfinite(whole))
        return std::nullopt;
    return std::clamp(part / whole, 0.0, 1.0);
}

std::optional<Progress> countReport(QStringView report, QStringView before, QStringView after) {
    ReportReader reader(report);
    if (!reader.skip(before))
        return std::nullopt;
    const std::optional<double> done = reader.number();
    if (!done || !reader.skip(u" of "))
        return std::nullopt;
    const std::optional<double> total = reader.number();
    if (!total || !reader.skip(after) || !reader.rest().trimmed().isEmpty())
        return std::nullopt;
    // "frame 3 of 16" gives 0.1875; a total of zero still counts as a report, but without a
    // fraction.
    return Progress{share(*done, *total), std::nullopt};
}

} // namespace progressText

} // namespace ruvanta
