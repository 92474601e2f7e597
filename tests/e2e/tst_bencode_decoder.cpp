/*
 * Checks BencodeDecoder from both sides: one well-formed document using all four bencode types is
 * decoded and walked through find, and a table of broken inputs must each make decode throw
 * BencodeError. The _data slot fills the table, and Qt Test runs the slot of the same name once
 * per row. A new malformed case therefore needs only a new row.
 */
#include "bencode.h"

#include <QTest>

using namespace ruvanta::testing;

// The torrent checks of the end-to-end tests trust this decoder.
class BencodeDecoderTest : public QObject {
    Q_OBJECT
private slots:
    void decodesATorrentShapedDocument() {
        // String lengths count bytes. The 15 of announce takes in the final 0 of "k=v0", so the
        // next token is 4:info, and the 6 of name covers the three UTF-8 bytes of the Thai letter
        // plus " x.".
        const BValue doc = BencodeDecoder::decode(
            "d8:announce15:http://t/a?k=v04:infod6:lengthi-42e4:name6:\xe0\xb8\x81 x.2:xxl0:i0eeee");
        QCOMPARE(doc.kind, BValue::Kind::Dictionary);
        QCOMPARE(doc.find("announce")->bytes, QByteArray("http://t/a?k=v0"));
        const BValue* info = doc.find("info");
        QVERIFY(info);
        QCOMPARE(info->find("length")->integer, -42);
        QCOMPARE(QString::fromUtf8(info->find("name")->bytes), QStringLiteral("ก x."));
        const BValue* list = info->find("xx");
        QCOMPARE(list->kind, BValue::Kind::List);
        QCOMPARE(list->list.size(), size_t(2));
        QCOMPARE(list->list[0].bytes, QByteArray());
        QCOMPARE(list->list[1].integer, 0);
        QVERIFY(!doc.find("missing"));
        QVERIFY(!info->find("length")->find("x")); // not a dictionary
    }

    void rejectsMalformedDocuments_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unterminated integer") << QByteArray("i12");
        QTest::newRow("leading zero") << QByteArray("i012e");
        QTest::newRow("minus zero") << QByteArray("i-0e");
        QTest::newRow("no digits") << QByteArray("ie");
        QTest::newRow("letters in integer") << QByteArray("i1x2e");
        QTest::newRow("string past the end") << QByteArray("5:abc");
        QTest::newRow("negative length") << QByteArray("-1:a");
        QTest::newRow("unterminated list") << QByteArray("li1e");
        QTest::newRow("integer key") << QByteArray("di1ei2ee");
        QTest::newRow("unsorted keys") << QByteArray("d1:bi1e1:ai2ee");
        QTest::newRow("repeated key") << QByteArray("d1:ai1e1:ai2ee");
        QTest::newRow("trailing data") << QByteArray("i1ei2e");
        QTest::newRow("unknown type") << QByteArray("x");
        // The brackets balance, so nothing but the nesting depth of 100 lists gives the decoder a
        // reason to refuse this row.
        QTest::newRow("too deep") << QByteArray(100, 'l') + QByteArray(100, 'e');
    }
    void rejectsMalformedDocuments() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(BencodeError, BencodeDecoder::decode(data));
    }
};

QTEST_GUILESS_MAIN(BencodeDecoderTest)
#include "tst_bencode_decoder.moc"
