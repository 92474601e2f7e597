#include "utf8_stream_decoder.h"

#include <QStringDecoder>

namespace ruvanta {
namespace {

// Length of a trailing sequence that has started but could still be completed by later bytes.
qsizetype unfinishedTail(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[n - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        int expected = 0;
        if ((byte & 0xE0) == 0xC0)
            expected = 2;
        else if ((byte & 0xF0) == 0xE0)
            expected = 3;
        else if ((byte & 0xF8) == 0xF0)
            expected = 4;
        return expected > back ? back : 0;
    }
    return 0;
}

// A stateless decoder takes a leading U+FEFF for a byte-order mark; only the
// stream's first character may be one, so later pieces keep it as text.
QString decodeComplete(QByteArrayView bytes, bool streamStart) {
    const auto flags = streamStart
                           ? QStringDecoder::Flag::Stateless
                           : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
    QStringDecoder decoder(QStringDecoder::Utf8, flags);
    return decoder.decode(bytes);
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes) {
    m_pending.append(bytes);
    const qsizetype keep = unfinishedTail(m_pending);
    const qsizetype complete = m_pending.size() - keep;
    const QString text = decodeComplete(QByteArrayView(m_pending).first(complete), !m_started);
    m_started = m_started || complete > 0;
    m_pending = m_pending.right(keep);
    return text;
}

QString Utf8StreamDecoder::finish() {
    // What is pending is always one unfinished character.
    const bool unfinished = !m_pending.isEmpty();
    m_pending.clear();
    return unfinished ? QString(QChar::ReplacementCharacter) : QString();
}

} // namespace ruvanta
