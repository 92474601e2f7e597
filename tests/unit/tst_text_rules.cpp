#include "engine/tool_run.h"
#include "services/path_rules.h"
#include "services/safe_names.h"
#include "services/text_rules.h"

#include <QTest>

using namespace ruvanta;

class TextRulesTest : public QObject {
    Q_OBJECT
private slots:
    void trimsUnicodeWhiteSpaceAndByteOrderMark_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("  a b  ") << QStringLiteral("a b");
        QTest::newRow("tabs and newlines") << QStringLiteral("\t\r\na\n") << QStringLiteral("a");
        QTest::newRow("no-break and ideographic space")
            << QStringLiteral("\u00A0\u3000ไทย\u2009") << QStringLiteral("ไทย");
        QTest::newRow("byte-order mark")
            << QStringLiteral("\uFEFFhttps://x/announce\uFEFF") << QStringLiteral("https://x/announce");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("\u2028x\u2029") << QStringLiteral("x");
        QTest::newRow("inner space kept") << QStringLiteral("pass word ") << QStringLiteral("pass word");
        QTest::newRow("only spaces") << QStringLiteral(" \u00A0 ") << QString();
        QTest::newRow("zero-width space is not white space")
            << QStringLiteral("\u200Bx") << QStringLiteral("\u200Bx");
    }
    void trimsUnicodeWhiteSpaceAndByteOrderMark() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(trimText(input), expected);
    }

    void logSeparatorIsFortyOneHyphens() {
        QCOMPARE(logSeparator.size(), 41);
        QCOMPARE(logSeparator.count(u'-'), 41);
    }

    void pathRules_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("stem");
        QTest::newRow("posix file") << false << "/home/u/วิดีโอ ทดสอบ.mp4"
                                    << "/home/u"
                                    << "วิดีโอ ทดสอบ.mp4"
                                    << ".mp4"
                                    << "วิดีโอ ทดสอบ";
        QTest::newRow("posix two dots") << false << "/v/a.b.mkv"
                                        << "/v"
                                        << "a.b.mkv"
                                        << ".mkv"
                                        << "a.b";
        QTest::newRow("posix hidden") << false << "/v/.ruvanta_frames"
                                      << "/v"
                                      << ".ruvanta_frames"
                                      << ""
                                      << ".ruvanta_frames";
        QTest::newRow("posix no extension") << false << "/v/video"
                                            << "/v"
                                            << "video"
                                            << ""
                                            << "video";
        QTest::newRow("posix dot in folder only") << false << "/v.d/video"
                                                  << "/v.d"
                                                  << "video"
                                                  << ""
                                                  << "video";
        QTest::newRow("posix trailing slash") << false << "/v/clips/"
                                              << "/v"
                                              << "clips"
                                              << ""
                                              << "clips";
        QTest::newRow("posix root file") << false << "/a.mp4"
                                         << "/"
                                         << "a.mp4"
                                         << ".mp4"
                                         << "a";
        QTest::newRow("posix bare name") << false << "a.mp4"
                                         << "."
                                         << "a.mp4"
                                         << ".mp4"
                                         << "a";
        QTest::newRow("posix backslash is a letter") << false << "/v/a\\b.mp4"
                                                     << "/v"
                                                     << "a\\b.mp4"
                                                     << ".mp4"
                                                     << "a\\b";
        QTest::newRow("windows drive") << true << "C:\\Videos\\clip.mp4"
                                       << "C:\\Videos"
                                       << "clip.mp4"
                                       << ".mp4"
                                       << "clip";
        QTest::newRow("windows drive root") << true << "D:\\clip.mkv"
                                            << "D:\\"
                                            << "clip.mkv"
                                            << ".mkv"
                                            << "clip";
        QTest::newRow("windows forward slash") << true << "C:/V/x.webm"
                                               << "C:/V"
                                               << "x.webm"
                                               << ".webm"
                                               << "x";
        QTest::newRow("windows unc") << true << "\\\\nas\\share\\v.mp4"
                                     << "\\\\nas\\share\\"
                                     << "v.mp4"
                                     << ".mp4"
                                     << "v";
    }
    void pathRules() {
        QFETCH(bool, windows);
        QFETCH(QString, path);
        const PathRules rules(windows ? HostKind::Windows : HostKind::Posix);
        QTEST(rules.folderOf(path), "folder");
        QTEST(rules.lastComponent(path), "last");
        QTEST(rules.extension(path), "extension");
        QTEST(rules.nameWithoutExtension(path), "stem");
    }

    void joinsWithTheHostSeparator_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("posix") << false << "/v"
                               << "a.torrent"
                               << "/v/a.torrent";
        QTest::newRow("posix trailing") << false << "/"
                                        << "a"
                                        << "/a";
        QTest::newRow("posix absolute name wins") << false << "/v"
                                                  << "/x/a"
                                                  << "/x/a";
        QTest::newRow("windows") << true << "C:\\v"
                                 << "a.jpg"
                                 << "C:\\v\\a.jpg";
        QTest::newRow("windows root") << true << "C:\\"
                                      << "a.jpg"
                                      << "C:\\a.jpg";
        QTest::newRow("empty folder") << false << ""
                                      << "a"
                                      << "a";
    }
    void joinsWithTheHostSeparator() {
        QFETCH(bool, windows);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const PathRules rules(windows ? HostKind::Windows : HostKind::Posix);
        QTEST(rules.join(folder, name), "expected");
    }

    // What the user reads, and what makes two paths one, by the host's rules;
    // what the tools get is not touched by either.
    void shownAndComparedPaths_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("comparable");
        QTest::newRow("windows, as a dialog gives it") << true << "C:/Users/ก/Videos/Film.MKV"
                                                       << "C:\\Users\\ก\\Videos\\Film.MKV"
                                                       << "c:\\users\\ก\\videos\\film.mkv";
        QTest::newRow("windows, native") << true << "D:\\Movies\\A.mp4"
                                         << "D:\\Movies\\A.mp4"
                                         << "d:\\movies\\a.mp4";
        QTest::newRow("windows, share") << true << "//NAS/Share/a.mkv"
                                        << "\\\\NAS\\Share\\a.mkv"
                                        << "\\\\nas\\share\\a.mkv";
        // NTFS compares letter for letter: "ß" is no "ss".
        QTest::newRow("windows, Thai and sharp s") << true << "C:/Straße/หนัง"
                                                   << "C:\\Straße\\หนัง"
                                                   << "c:\\straße\\หนัง";
        QTest::newRow("posix keeps case and backslashes") << false << "/home/U/a\\b.MKV"
                                                          << "/home/U/a\\b.MKV"
                                                          << "/home/U/a\\b.MKV";
    }
    void shownAndComparedPaths() {
        QFETCH(bool, windows);
        QFETCH(QString, path);
        const PathRules rules(windows ? HostKind::Windows : HostKind::Posix);
        QTEST(rules.shown(path), "shown");
        QTEST(rules.comparable(path), "comparable");
    }

    // Job keys: two spellings of one file are one job on Windows, two on POSIX.
    void twoSpellingsOfOneFile() {
        const QString picked = QStringLiteral("C:/Videos/Film.mkv");
        const QString again = QStringLiteral("c:\\videos\\FILM.MKV");
        QCOMPARE(PathRules(HostKind::Windows).comparable(picked),
                 PathRules(HostKind::Windows).comparable(again));
        QVERIFY(PathRules(HostKind::Posix).comparable(QStringLiteral("/v/Film.mkv")) !=
                PathRules(HostKind::Posix).comparable(QStringLiteral("/v/film.mkv")));
    }

    void networkShares_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("share");
        QTest::newRow("backslashes") << true << "\\\\server\\share\\film.mkv" << true;
        QTest::newRow("slashes") << true << "//server/share/film.mkv" << true;
        QTest::newRow("mixed") << true << "\\\\server/share" << true;
        QTest::newRow("Thai server name") << true << "\\\\เครื่องแม่\\หนัง" << true;
        QTest::newRow("long form of a share") << true << "\\\\?\\UNC\\server\\share\\a.mkv" << true;
        QTest::newRow("long form, lower case") << true << "//?/unc/server/share" << true;
        QTest::newRow("long form of a drive") << true << "\\\\?\\C:\\Videos" << false;
        QTest::newRow("device namespace") << true << "\\\\.\\C:\\Videos" << false;
        QTest::newRow("drive") << true << "C:\\Videos" << false;
        QTest::newRow("drive, slashes") << true << "C:/Videos" << false;
        QTest::newRow("rooted") << true << "\\Videos" << false;
        QTest::newRow("three separators") << true << "\\\\\\server\\share" << false;
        QTest::newRow("posix double slash") << false << "//server/share" << false;
    }
    void networkShares() {
        QFETCH(bool, windows);
        QFETCH(QString, path);
        QTEST(PathRules(windows ? HostKind::Windows : HostKind::Posix).isNetworkShare(path), "share");
    }

    // What Docker Desktop cannot mount is refused with a reason; drive Z: is
    // a mapped network drive here (the system answers that on Windows).
    void foldersDockerCannotMount_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("refusal"); // what the message holds; empty: mountable
        const QString network = QStringLiteral("อยู่บนไดรฟ์เครือข่าย ซึ่ง Docker Desktop เมานต์ไม่ได้");
        QTest::newRow("share") << true << "\\\\nas\\media\\หนัง"
                               << "\"\\\\nas\\media\\หนัง\" " + network;
        QTest::newRow("share, as a dialog gives it") << true << "//nas/media"
                                                     << "\"\\\\nas\\media\" " + network;
        QTest::newRow("long form of a share") << true << "\\\\?\\UNC\\nas\\media" << network;
        QTest::newRow("mapped drive") << true << "Z:/Movies"
                                      << "\"Z:\\Movies\" " + network;
        QTest::newRow("mapped drive, lower case") << true << "z:\\Movies" << network;
        QTest::newRow("mapped drive, long form") << true << "\\\\?\\Z:\\Movies" << network;
        QTest::newRow("mapped drive, its root") << true << "Z:" << network;
        QTest::newRow("local drive") << true << "C:/Users/ก/Videos"
                                     << "";
        QTest::newRow("local drive, long form") << true << "\\\\?\\C:\\Videos"
                                                << "";
        QTest::newRow("line break, windows") << true << "C:/two\r\nlines"
                                             << "(CR LF)";
        QTest::newRow("posix double slash") << false << "//nas/media"
                                            << "";
        QTest::newRow("posix Z: is a name") << false << "Z:/Movies"
                                            << "";
        QTest::newRow("line break, posix") << false << "/v/two\r\nlines"
                                           << "\"/v/two\\r\\nlines\"";
    }
    void foldersDockerCannotMount() {
        QFETCH(bool, windows);
        QFETCH(QString, folder);
        QFETCH(QString, refusal);
        QStringList asked;
        static QStringList* drives = nullptr;
        drives = &asked;
        const auto mappedZ = [](QChar letter) {
            drives->append(letter);
            return letter == u'Z';
        };
        const std::optional<QString> message =
            mountRefusal(folder, windows ? HostKind::Windows : HostKind::Posix, mappedZ);
        if (refusal.isEmpty()) {
            QVERIFY2(!message, qPrintable(message.value_or(QString())));
        } else {
            QVERIFY(message);
            QVERIFY2(message->contains(refusal), qPrintable(*message));
        }
        if (!windows)
            QVERIFY(asked.isEmpty()); // the question is Windows' alone
    }

    void windowsSafeNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "My Movie (2024)"
                               << "My Movie (2024)";
        QTest::newRow("Thai and emoji stay") << "หนังไทย 🎬"
                                             << "หนังไทย 🎬";
        QTest::newRow("each forbidden character") << "a<b>c:d\"e/f\\g|h?i*j"
                                                  << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0x7F) << "a_b_c_";
        QTest::newRow("trailing dots and blanks") << "Title. . "
                                                  << "Title";
        QTest::newRow("leading dots stay") << ".hidden"
                                           << ".hidden";
        QTest::newRow("dot") << "."
                             << "fallback";
        QTest::newRow("dot dot") << ".."
                                 << "fallback";
        QTest::newRow("only dots and blanks") << " . .. "
                                              << "fallback";
        QTest::newRow("empty") << ""
                               << "fallback";
        QTest::newRow("device") << "CON"
                                << "_CON";
        QTest::newRow("device, any case") << "nul"
                                          << "_nul";
        QTest::newRow("device with an extension") << "aux.tar"
                                                  << "_aux.tar";
        QTest::newRow("device, blank before the dot") << "PRN .txt"
                                                      << "_PRN .txt";
        QTest::newRow("numbered device") << "com7"
                                         << "_com7";
        QTest::newRow("numbered device, superscript") << "LPT\u00B9"
                                                      << "_LPT\u00B9";
        QTest::newRow("device after cleaning") << "CON..."
                                               << "_CON";
        QTest::newRow("COM0 is no device") << "COM0"
                                           << "COM0";
        QTest::newRow("longer names are no device") << "CONSOLE"
                                                    << "CONSOLE";
        QTest::newRow("LPT10 is no device") << "LPT10"
                                            << "LPT10";
        QTest::newRow("a slash cannot climb") << "../x"
                                              << ".._x";
    }
    void windowsSafeNames() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(windowsSafeName(name, QStringLiteral("fallback")), safe);
    }
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "tst_text_rules.moc"
