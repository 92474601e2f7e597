#include "services/bencode.h"

#include <QTest>

using namespace ruvanta;

// The torrent checks of the end-to-end tests trust this decoder, and the
// announce rewrite copies what it finds byte for byte.
class BencodeTest : public QObject {
    Q_OBJECT
private slots:
    void decodesATorrentShapedDocument() {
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

    // Each value knows where it stands, so a part can be copied as written.
    void valuesKnowTheirBytes() {
        const QByteArray data("d1:ai-3e4:infod1:xl0:i7eee1:z3:abce");
        const BValue doc = BencodeDecoder::decode(data);
        QCOMPARE(doc.begin, 0);
        QCOMPARE(doc.end, data.size());
        const auto bytesOf = [&](const BValue& value) {
            return data.mid(value.begin, value.end - value.begin);
        };
        QCOMPARE(bytesOf(*doc.find("a")), QByteArray("i-3e"));
        QCOMPARE(bytesOf(*doc.find("info")), QByteArray("d1:xl0:i7eee"));
        QCOMPARE(bytesOf(doc.find("info")->find("x")->list[1]), QByteArray("i7e"));
        QCOMPARE(bytesOf(*doc.find("z")), QByteArray("3:abc"));
    }

    // What is read is written back the same, byte for byte.
    void encodingRoundTrips_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("integers") << QByteArray("li0ei-12ei9223372036854775807ee");
        QTest::newRow("bytes of every value") << QByteArray("3:\x00\xff:", 5);
        QTest::newRow("empty containers") << QByteArray("ldelee");
        QTest::newRow("a torrent's shape") << QByteArray(
            "d8:announce3:x/a13:announce-listll1:a1:bel1:cee4:infod6:lengthi5e4:name3:\xe0\xb8\x81"
            "ee");
    }
    void encodingRoundTrips() {
        QFETCH(QByteArray, data);
        QCOMPARE(encodeBencode(BencodeDecoder::decode(data)), data);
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
        QTest::newRow("too deep") << QByteArray(100, 'l') + QByteArray(100, 'e');
    }
    void rejectsMalformedDocuments() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(BencodeError, BencodeDecoder::decode(data));
    }
};

QTEST_GUILESS_MAIN(BencodeTest)
#include "tst_bencode.moc"
