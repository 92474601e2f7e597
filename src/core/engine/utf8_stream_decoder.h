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
    // The end of the stream: an unfinished character becomes U+FFFD.
    QString finish();

private:
    QByteArray m_pending;
    bool m_started = false; // some bytes were decoded already
};

} // namespace ruvanta
