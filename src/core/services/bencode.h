#pragma once

#include <QByteArray>

#include <stdexcept>
#include <utility>
#include <vector>

namespace ruvanta {

// A decoded bencode value, as found in .torrent files: an integer, a byte
// string, a list or a dictionary with byte-string keys.
struct BValue {
    enum class Kind { Integer, Bytes, List, Dictionary };

    Kind kind = Kind::Integer;
    qint64 integer = 0;
    QByteArray bytes;
    std::vector<BValue> list;
    std::vector<std::pair<QByteArray, BValue>> dictionary;
    // Where the value stands in the document it was decoded from, as
    // [begin, end): its bytes, exactly as written, are data.mid(begin, end - begin).
    qsizetype begin = 0;
    qsizetype end = 0;

    static BValue fromBytes(QByteArray bytes);
    static BValue fromList(std::vector<BValue> list);

    // The value under `key` of a dictionary; nothing when absent or not a dictionary.
    const BValue* find(const QByteArray& key) const;
};

class BencodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict decoding of one whole document: anything malformed or left over
// throws BencodeError. Nesting deeper than any torrent has is refused too, so
// a hostile file cannot exhaust the stack.
class BencodeDecoder {
public:
    static BValue decode(const QByteArray& data);

private:
    explicit BencodeDecoder(const QByteArray& data)
        : m_data(data) {}
    [[noreturn]] void fail(const char* what) const;
    char peek() const;
    qint64 number(char end);
    BValue value(int depth);
    QByteArray bytes();

    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// The canonical encoding of `value`: dictionary keys in the order they are
// held (keep them sorted, as bencode wants).
QByteArray encodeBencode(const BValue& value);

// A byte string's encoding, "<length>:<bytes>".
QByteArray encodeBencodeBytes(const QByteArray& bytes);

} // namespace ruvanta
