/*
 * Checks that UTF-8 arriving in pieces decodes to the same text as the whole would, wherever the
 * cuts fall. A decoder serves one stream: decode() or appendTo() takes the pieces in order and
 * holds back the bytes of an unfinished character, and finish() then gives out what is still held.
 * The tests compare the joined results with QString::fromUtf8 or a fixed text. They also cover
 * byte-order marks, bad bytes and appending without a new allocation.
 */
#include "engine/utf8_stream_decoder.h"

#include <QTest>

using namespace ruvanta;

class Utf8StreamDecoderTest : public QObject {
    Q_OBJECT
private slots:
    void charactersSplitAcrossPiecesArriveWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("splitAt");
        const QByteArray thai = QStringLiteral("ดาวน์โหลด").toUtf8(); // 3-byte characters
        // Cuts 1, 2, 4 and 5 fall inside the first two characters, and cut 3 falls between them.
        for (int i = 1; i < 6; ++i)
            QTest::addRow("thai split at %d", i) << thai << i;
        const QByteArray emoji = QStringLiteral("ok ✅ 🚀").toUtf8(); // 3- and 4-byte characters
        // Bytes 0 to 2 are "ok ", so cuts 4 and 5 fall inside the first emoji and 8 to 10 inside
        // the second, which starts at byte 7.
        for (int i = 4; i < emoji.size(); ++i)
            QTest::addRow("emoji split at %d", i) << emoji << i;
    }
    void charactersSplitAcrossPiecesArriveWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, splitAt);
        Utf8StreamDecoder decoder;
        const QString first = decoder.decode(bytes.first(splitAt));
        const QString second = decoder.decode(bytes.sliced(splitAt));
        QCOMPARE(first + second + decoder.finish(), QString::fromUtf8(bytes));
        // A cut character must be held back, not given out as a replacement that the second piece
        // can't undo.
        QVERIFY(!first.contains(QChar::ReplacementCharacter));
    }

    void everyByteAlone() {
        const QByteArray bytes = QStringLiteral("ไทย 🚀 done").toUtf8();
        Utf8StreamDecoder decoder;
        QString text;
        for (char byte : bytes)
            text += decoder.decode(QByteArrayView(&byte, 1));
        QCOMPARE(text + decoder.finish(), QString::fromUtf8(bytes));
    }

    // U+FEFF inside a stream is text; only one opening the stream is a byte-order mark.
    void aByteOrderMarkDecodesAlikeWhereverThePiecesSplit_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QByteArray bom("\xef\xbb\xbf");
        QTest::newRow("inside") << QByteArray("a") + bom + "b" + bom << QStringLiteral("a\uFEFFb\uFEFF");
        QTest::newRow("opening the stream") << bom + "a" + bom << QStringLiteral("a\uFEFF");
    }
    void aByteOrderMarkDecodesAlikeWhereverThePiecesSplit() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Both ends count: at 0 the first piece is empty, and it must not pass for the opening of
        // the stream, or the mark behind it would be kept as text.
        for (qsizetype splitAt = 0; splitAt <= bytes.size(); ++splitAt) {
            Utf8StreamDecoder decoder;
            const QString first = decoder.decode(bytes.first(splitAt));
            const QString second = decoder.decode(bytes.sliced(splitAt));
            QCOMPARE(first + second + decoder.finish(), text);
        }
    }

    void badBytesBecomeReplacementCharacters() {
        Utf8StreamDecoder decoder;
        // The literal is broken up because \xff would take the b behind it as another hex digit.
        // Byte c3 wants a continuation and gets 28, "(", so c3 alone is replaced and the bracket
        // stays.
        const QString text = decoder.decode(QByteArray("a\xff"
                                                       "b\xc3\x28"
                                                       "c"));
        QCOMPARE(text.left(1), QStringLiteral("a"));
        QCOMPARE(text.count(QChar::ReplacementCharacter), 2);
        QVERIFY(text.endsWith(QStringLiteral("(c")));
        // the stream goes on normally afterwards
        QCOMPARE(decoder.decode("ok"), QStringLiteral("ok"));
    }

    // The reader decodes each read onto the end of the text it gathers, in
    // place while the text has the room.
    void decodingOntoATextKeepsItAndFillsItsRoom() {
        const QByteArray bytes = QStringLiteral("[download] ไทย 🚀 ok").toUtf8();
        for (qsizetype splitAt = 1; splitAt < bytes.size(); ++splitAt) {
            Utf8StreamDecoder decoder;
            QString text = QStringLiteral("kept|");
            // Room for all the bytes is reserved once. The unchanged address below then proves
            // that neither piece made the text move.
            text.reserve(text.size() + decoder.requiredSpace(bytes.size()));
            const QChar* storage = text.constData();
            decoder.appendTo(text, bytes.first(splitAt));
            decoder.appendTo(text, bytes.sliced(splitAt));
            QCOMPARE(text, QStringLiteral("kept|") + QString::fromUtf8(bytes));
            QCOMPARE(text.constData(), storage);
            QCOMPARE(decoder.finish(), QString());
        }
    }

    void anUnfinishedCharacterAtTheEndBecomesOneReplacement() {
        Utf8StreamDecoder decoder;
        const QByteArray thai = QStringLiteral("ก").toUtf8();
        QCOMPARE(decoder.decode(QByteArray("x") + thai.first(2)), QStringLiteral("x"));
        QCOMPARE(decoder.finish(), QString(QChar::ReplacementCharacter));
        // finish() hands out the held bytes once and forgets them, so a second call gives nothing.
        QCOMPARE(decoder.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(Utf8StreamDecoderTest)
#include "tst_utf8_stream_decoder.moc"
