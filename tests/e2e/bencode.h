/*
 * Decodes bencode by recursive descent: decode() runs a private decoder over the whole buffer,
 * value() picks the kind from the first byte and calls itself for the contents of lists and
 * dictionaries, while number() and bytes() read the leaves. They share one cursor, m_pos, and
 * leave it just past what they consumed. The first broken rule throws BencodeError with the
 * cursor's position, so a partly decoded value never gets out.
 */
#pragma once

#include <QByteArray>

#include <stdexcept>
#include <utility>
#include <vector>

namespace ruvanta::testing {

// A decoded bencode value, as found in .torrent files: an integer, a byte
// string, a list or a dictionary with byte-string keys.
struct BValue {
    enum class Kind { Integer, Bytes, List, Dictionary };

    // Tells which one of the fields below holds the value; the decoder leaves the others at their
    // defaults.
    Kind kind = Kind::Integer;
    qint64 integer = 0;
    QByteArray bytes;
    std::vector<BValue> list;
    // In the order of the document, which the decoder requires to be strictly ascending by key.
    std::vector<std::pair<QByteArray, BValue>> dictionary;

    // The value under `key` of a dictionary; nothing when absent or not a dictionary.
    const BValue* find(const QByteArray& key) const {
        if (kind != Kind::Dictionary)
            return nullptr;
        // The result points into this value's own storage, so it must not be used after the value
        // is changed or destroyed.
        for (const auto& [name, value] : dictionary)
            if (name == key)
                return &value;
        return nullptr;
    }
};

class BencodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict decoding of one whole document: anything malformed or left over throws.
class BencodeDecoder {
public:
    static BValue decode(const QByteArray& data) {
        BencodeDecoder decoder(data);
        BValue value = decoder.value(0);
        if (decoder.m_pos != data.size())
            decoder.fail("data after the end of the document");
        return value;
    }

private:
    explicit BencodeDecoder(const QByteArray& data)
        : m_data(data) {}

    // Deeper nesting than any torrent has: guards the stack against hostile input.
    static constexpr int maxDepth = 64;

    [[noreturn]] void fail(const char* what) const {
        throw BencodeError(
            QByteArray(what).append(" at byte ").append(QByteArray::number(m_pos)).toStdString());
    }

    char peek() const {
        if (m_pos >= m_data.size())
            fail("unexpected end");
        return m_data.at(m_pos);
    }

    // Digits up to `end`, with an optional minus sign; no leading zeros, no "-0".
    qint64 number(char end) {
        const qsizetype start = m_pos;
        const qsizetype stop = m_data.indexOf(end, m_pos);
        if (stop < 0)
            fail("unterminated number");
        const QByteArray text = m_data.mid(start, stop - start);
        const bool negative = text.startsWith('-');
        const QByteArray digits = negative ? text.mid(1) : text;
        if (digits.isEmpty() || (digits.size() > 1 && digits.startsWith('0')) || (negative && digits == "0"))
            fail("malformed number");
        // Checked by hand because toLongLong would also accept a plus sign or blanks around the
        // digits.
        for (char c : digits)
            if (c < '0' || c > '9')
                fail("malformed number");
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        // The digits are well formed by now, so this means the number does not fit in 64 bits.
        if (!ok)
            fail("number out of range");
        m_pos = stop + 1;
        return n;
    }

    BValue value(int depth) {
        // The document itself is at depth 0, so depth 64 still passes and 65 throws.
        if (depth > maxDepth)
            fail("nested too deeply");
        BValue v;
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
            // peek() throws at the end of the data, so a list without its closing "e" cannot loop
            // for ever.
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
                // Strictly less, so a repeated key is refused as well as one out of order.
                if (!v.dictionary.empty() && !(v.dictionary.back().first < key))
                    fail("dictionary keys out of order");
                v.dictionary.emplace_back(std::move(key), value(depth + 1));
            }
            ++m_pos;
        } else {
            fail("unknown value type");
        }
        return v;
    }

    QByteArray bytes() {
        const qint64 length = number(':');
        // Compared with the bytes that remain, not added to m_pos, so a huge length cannot
        // overflow. For "4:spam" the cursor is already on the "s" here and four bytes remain.
        if (length < 0 || length > m_data.size() - m_pos)
            fail("byte string longer than the data");
        QByteArray text = m_data.mid(m_pos, length);
        m_pos += length;
        return text;
    }

    // A reference, not a copy: the buffer must outlive the decoder, which holds because the
    // decoder lives only inside decode().
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

} // namespace ruvanta::testing
