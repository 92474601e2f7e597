#pragma once

#include <QByteArray>
#include <QString>

namespace ruvanta {

// Decodes a byte stream that arrives in pieces: a character split between two
// pieces comes out whole with the second piece, and bytes that are not UTF-8
// become U+FFFD instead of failing.
class Utf8StreamDecoder {
public:
    QString decode(QByteArrayView bytes);
    // Decodes `bytes` onto the end of `text`, in place where its capacity
    // allows (see requiredSpace).
    void appendTo(QString& text, QByteArrayView bytes);
    // At most how many characters appendTo() and finish() add for `bytes` more.
    qsizetype requiredSpace(qsizetype bytes) const { return m_pending.size() + bytes + 1; }
    // The end of the stream: an unfinished character becomes U+FFFD.
    QString finish();

private:
    QByteArray m_pending;
    bool m_started = false; // some bytes were decoded already
};

} // namespace ruvanta
