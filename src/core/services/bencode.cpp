/*
 * Reads and writes bencode. Decoding is recursive descent over one shared position, m_pos: value()
 * looks at the next byte, picks the kind, and calls itself for the items of lists and
 * dictionaries. Each reader leaves m_pos just past what it consumed, and fail() reports that
 * position while throwing. Encoding walks the value tree and ignores the recorded begin and end.
 */
#include "bencode.h"

namespace ruvanta {

namespace {

// Deeper nesting than any torrent has: guards the stack against hostile input.
constexpr int maxDepth = 64;

void append(QByteArray& out, const BValue& value) {
    switch (value.kind) {
    case BValue::Kind::Integer:
        out += 'i' + QByteArray::number(value.integer) + 'e';
        break;
    case BValue::Kind::Bytes:
        out += encodeBencodeBytes(value.bytes);
        break;
    case BValue::Kind::List:
        out += 'l';
        for (const BValue& item : value.list)
            append(out, item);
        out += 'e';
        break;
    case BValue::Kind::Dictionary:
        out += 'd';
        for (const auto& [key, item] : value.dictionary) {
            out += encodeBencodeBytes(key);
            append(out, item);
        }
        out += 'e';
        break;
    }
}

} // namespace

BValue BValue::fromBytes(QByteArray bytes) {
    BValue value;
    value.kind = Kind::Bytes;
    value.bytes = std::move(bytes);
    return value;
}

BValue BValue::fromList(std::vector<BValue> list) {
    BValue value;
    value.kind = Kind::List;
    value.list = std::move(list);
    return value;
}

// Linear search. The pointer refers into this value's own dictionary, so it holds only while that
// is neither changed nor destroyed.
const BValue* BValue::find(const QByteArray& key) const {
    if (kind != Kind::Dictionary)
        return nullptr;
    for (const auto& [name, value] : dictionary)
        if (name == key)
            return &value;
    return nullptr;
}

BValue BencodeDecoder::decode(const QByteArray& data) {
    BencodeDecoder decoder(data);
    BValue value = decoder.value(0);
    // A valid value followed by further bytes, such as "i1ei2e", is refused here.
    if (decoder.m_pos != data.size())
        decoder.fail("data after the end of the document");
    return value;
}

void BencodeDecoder::fail(const char* what) const {
    throw BencodeError(QByteArray(what).append(" at byte ").append(QByteArray::number(m_pos)).toStdString());
}

char BencodeDecoder::peek() const {
    // The loops in value() rely on this check to end with an error when a closing 'e' is missing.
    if (m_pos >= m_data.size())
        fail("unexpected end");
    return m_data.at(m_pos);
}

// Digits up to `end`, with an optional minus sign; no leading zeros, no "-0".
qint64 BencodeDecoder::number(char end) {
    const qsizetype start = m_pos;
    const qsizetype stop = m_data.indexOf(end, m_pos);
    if (stop < 0)
        fail("unterminated number");
    const QByteArray text = m_data.mid(start, stop - start);
    const bool negative = text.startsWith('-');
    const QByteArray digits = negative ? text.mid(1) : text;
    if (digits.isEmpty() || (digits.size() > 1 && digits.startsWith('0')) || (negative && digits == "0"))
        fail("malformed number");
    for (char c : digits)
        if (c < '0' || c > '9')
            fail("malformed number");
    bool ok = false;
    // The digits are checked already, so only a value outside 64 bits can fail here.
    const qint64 n = text.toLongLong(&ok);
    if (!ok)
        fail("number out of range");
    // Moves past the terminator only on success, so the errors above name the byte where the
    // number starts.
    m_pos = stop + 1;
    return n;
}

BValue BencodeDecoder::value(int depth) {
    if (depth > maxDepth)
        fail("nested too deeply");
    BValue v;
    // Taken before the type marker, and end after the closing 'e', so the span covers both. In
    // "d3:agei7ee" the integer spans [6, 9) and the dictionary [0, 10).
    v.begin = m_pos;
    const char c = peek();
    if (c == 'i') {
        ++m_pos;
        v.kind = BValue::Kind::Integer;
        v.integer = number('e');
    } else if (c >= '0' && c <= '9') {
        v.kind = BValue::Kind::Bytes;
        v.bytes = bytes();
    } else if (c == 'l') {
        ++m_pos;
        v.kind = BValue::Kind::List;
        while (peek() != 'e')
            v.list.push_back(value(depth + 1));
        ++m_pos;
    } else if (c == 'd') {
        ++m_pos;
        v.kind = BValue::Kind::Dictionary;
        while (peek() != 'e') {
            if (peek() < '0' || peek() > '9')
                fail("dictionary key is not a byte string");
            QByteArray key = bytes();
            // Keys must rise strictly in byte order, which also refuses duplicates.
            if (!v.dictionary.empty() && !(v.dictionary.back().first < key))
                fail("dictionary keys out of order");
            v.dictionary.emplace_back(std::move(key), value(depth + 1));
        }
        ++m_pos;
    } else {
        fail("unknown value type");
    }
    v.end = m_pos;
    return v;
}

QByteArray BencodeDecoder::bytes() {
    const qint64 length = number(':');
    // Compared with the bytes left, not by adding to m_pos, so a huge length cannot overflow. For
    // "4:spam", m_pos is 2 here and 4 bytes remain.
    if (length < 0 || length > m_data.size() - m_pos)
        fail("byte string longer than the data");
    QByteArray text = m_data.mid(m_pos, length);
    m_pos += length;
    return text;
}

QByteArray encodeBencode(const BValue& value) {
    QByteArray out;
    append(out, value);
    return out;
}

QByteArray encodeBencodeBytes(const QByteArray& bytes) {
    // The length counts bytes, not characters; an empty string becomes "0:".
    return QByteArray::number(bytes.size()) + ':' + bytes;
}

} // namespace ruvanta
