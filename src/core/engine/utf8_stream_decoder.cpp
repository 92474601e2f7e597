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

} // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes) {
    QString text;
    appendTo(text, bytes);
    return text;
}

void Utf8StreamDecoder::appendTo(QString& text, QByteArrayView bytes) {
    // Only a character split at the end of the bytes before waits: the rest
    // is decoded where it lies, not gathered first.
    if (!m_pending.isEmpty()) {
        m_pending.append(bytes);
        bytes = m_pending;
    }
    const qsizetype keep = unfinishedTail(bytes);
    const QByteArrayView complete = bytes.first(bytes.size() - keep);
    if (!complete.isEmpty()) {
        // A stateless decoder takes a leading U+FEFF for a byte-order mark;
        // only the stream's first character may be one, so later pieces keep it as text.
        const auto flags = m_started
                               ? QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom
                               : QStringDecoder::Flag::Stateless;
        QStringDecoder decoder(QStringDecoder::Utf8, flags);
        const qsizetype before = text.size();
        text.resize(before + decoder.requiredSpace(complete.size()));
        const QChar* end = decoder.appendToBuffer(text.data() + before, complete);
        text.truncate(end - text.constData());
        m_started = true;
    }
    m_pending = bytes.last(keep).toByteArray();
}

QString Utf8StreamDecoder::finish() {
    // What is pending is always one unfinished character.
    const bool unfinished = !m_pending.isEmpty();
    m_pending.clear();
    return unfinished ? QString(QChar::ReplacementCharacter) : QString();
}

} // namespace ruvanta
