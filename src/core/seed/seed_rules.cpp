/*
 * Holds the rules for talking to a torrent client that need no connection: cleaning up addresses,
 * translating paths, hashing a torrent and sorting answers into faults. The functions keep no
 * state between calls and work on what they are handed, such as a WebAnswer that is already filled
 * in. An answer is tested for a transport failure first and then for what the client said, and
 * faultText turns the resulting fault into a message.
 */
#include "seed/seed_rules.h"

#include "services/app_error.h"
#include "services/bencode.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace ruvanta::seed {

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// Makes a local folder typed as "d:\films" match a path that begins with "D:\Films".
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

// Forward slashes, runs of them made one (a leading pair, a UNC share, kept),
// no trailing one but on a root.
QString slashed(QString path) {
    // For example "\\nas\share\\films\" becomes "//nas/share/films", while "C:\" becomes "C:/" and
    // keeps its slash.
    path.replace(u'\\', u'/');
    // Must be noted before runs are collapsed, which also shortens the leading pair to one slash.
    const bool unc = path.startsWith(u"//"_s);
    static const QRegularExpression runs(u"/{2,}"_s);
    path.replace(runs, u"/"_s);
    if (unc)
        path.prepend(u'/');
    while (path.size() > 1 && path.endsWith(u'/') && !path.endsWith(u":/"_s))
        path.chop(1);
    return path;
}

} // namespace

QString clientName(ClientKind kind) {
    switch (kind) {
    case ClientKind::QBittorrent:
        return u"qBittorrent"_s;
    case ClientKind::Transmission:
        return u"Transmission"_s;
    case ClientKind::None:
        break;
    }
    return u"โปรแกรมบิททอร์เรนต์"_s;
}

QUrl clientUrl(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // Has to happen before parsing: QUrl would take "localhost:8080" for a URL with the scheme
    // "localhost".
    if (!text.contains(u"://"_s))
        text.prepend(u"http://"_s);
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    url.setUserInfo({});
    // A null string removes the query together with its "?"; the fragment below is removed the
    // same way.
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return url;
}

QString shownAddress(const QString& address) {
    const QUrl url = clientUrl(address);
    if (!url.isEmpty())
        return url.toString();
    // No address: shown as typed, but never with what a user part could hold.
    const QString text = address.trimmed();
    // The last "@" counts because a password may contain one: "user:p@ss@" shows nothing of it.
    // Without an "@" the index is -1 and the whole text is shown.
    return text.mid(text.lastIndexOf(u'@') + 1);
}

std::optional<QString> clientPath(const QString& localPath, const QString& localFolder,
                                  const QString& clientFolder) {
    if (localFolder.trimmed().isEmpty() || clientFolder.trimmed().isEmpty())
        return localPath;
    // With local folder "D:\Films" and client folder "/data/films/", the path
    // "D:\Films\Show\e1.mkv" leaves the rest "Show/e1.mkv" and gives "/data/films/Show/e1.mkv".
    const QString path = slashed(localPath);
    const QString folder = slashed(localFolder.trimmed());
    QString rest;
    if (path.compare(folder, pathCase) == 0) {
        rest.clear();
    } else {
        // The closing slash keeps "/data/films" from matching "/data/films2/a.mkv"; a root already
        // ends in one.
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        if (!path.startsWith(prefix, pathCase))
            return std::nullopt;
        rest = path.mid(prefix.size());
    }
    QString target = clientFolder.trimmed();
    // The client may run on another system, so its folder decides the separator: a backslash only
    // if it contains backslashes and no forward slash.
    const QChar separator = target.contains(u'\\') && !target.contains(u'/') ? u'\\' : u'/';
    // Roots such as "/", "C:\" and "C:/" keep their separator, which is why the join below checks
    // for one first.
    while (target.size() > 1 && (target.endsWith(u'/') || target.endsWith(u'\\')) &&
           !target.endsWith(u":\\"_s) && !target.endsWith(u":/"_s))
        target.chop(1);
    if (rest.isEmpty())
        return target;
    rest.replace(u'/', separator);
    return target.endsWith(separator) ? target + rest : target + separator + rest;
}

QString infoHash(const QByteArray& torrent) {
    try {
        const BValue document = BencodeDecoder::decode(torrent);
        const BValue* info = document.find("info");
        if (!info || info->kind != BValue::Kind::Dictionary)
            throw AppError(u"ไม่ใช่ไฟล์ทอร์เรนต์: ไม่มีส่วน info"_s);
        // Hashes the file's own bytes from begin up to, but not including, end. Encoding the
        // dictionary again could change them and give another hash.
        return QString::fromLatin1(QCryptographicHash::hash(torrent.mid(info->begin, info->end - info->begin),
                                                            QCryptographicHash::Sha1)
                                       .toHex());
    } catch (const BencodeError& error) {
        throw AppError(u"ไม่ใช่ไฟล์ทอร์เรนต์ที่อ่านได้ ("_s + QString::fromUtf8(error.what()) + u')');
    }
}

// Returns the first match; a missing header gives an empty value, which loginFault relies on.
QByteArray WebAnswer::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

std::optional<Fault> transportFault(const WebAnswer& answer) {
    // Checked before the transport error because Qt reports statuses such as 401 as network errors
    // too, although the client did answer.
    if (answer.answered())
        return std::nullopt;
    switch (answer.transport) {
    case QNetworkReply::ConnectionRefusedError:
        return Fault::Refused;
    case QNetworkReply::TimeoutError:
    // Qt ends a reply with this error when its transfer timeout runs out, so it counts as no
    // answer in time.
    case QNetworkReply::OperationCanceledError:
        return Fault::TimedOut;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return Fault::NotThatClient;
    default:
        return Fault::Unreachable;
    }
}

std::optional<Fault> loginFault(ClientKind kind, const WebAnswer& answer) {
    if (const auto fault = transportFault(answer))
        return fault;
    const QByteArray body = answer.body.trimmed();
    if (kind == ClientKind::QBittorrent) {
        if (answer.status == 200 && body == "Ok.")
            return std::nullopt;
        // A wrong password also comes with status 200, so the body has to decide.
        if (answer.status == 200 && body == "Fails.")
            return Fault::WrongCredentials;
        if (answer.status == 403)
            return body.contains("banned") ? Fault::Banned : Fault::WrongCredentials;
        // qBittorrent's own checks of the Host, Origin and Referer answer a
        // bare 401; a web server that asks for a password names its scheme.
        if (answer.status == 401 && answer.header("WWW-Authenticate").isEmpty())
            return Fault::NotAllowed;
        return Fault::NotThatClient;
    }
    if (answer.status == 401)
        return Fault::WrongCredentials;
    if (answer.status == 403)
        return body.contains("Too many unsuccessful login attempts") ? Fault::Banned : Fault::NotAllowed;
    // Tests only the shape of the answer; the value of "result" is not read.
    if (answer.status == 200 && body.startsWith('{') && body.contains("\"result\""))
        return std::nullopt;
    // Transmission's 409, which hands out the session id, would end here too, so the caller must
    // deal with it before asking for a fault.
    return Fault::NotThatClient;
}

std::optional<bool> qbittorrentApiSupported(const QString& version) {
    static const QRegularExpression form(u"^(\\d+)\\.(\\d+)(\\.\\d+)?$"_s);
    const QRegularExpressionMatch match = form.match(version.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int major = match.captured(1).toInt(), minor = match.captured(2).toInt();
    // Compared as numbers, so "2.10" is newer than "2.7" and "3.0" passes on its major part, while
    // "2.6.1" fails. The third part is never compared.
    return major > minimumQBittorrentApi[0] ||
           (major == minimumQBittorrentApi[0] && minor >= minimumQBittorrentApi[1]);
}

QString faultText(Fault fault, ClientKind kind, const QString& address, const QString& detail) {
    const QString name = clientName(kind);
    const QString where = shownAddress(address);
    // Brings its own leading space and brackets, so an empty detail leaves no gap in the sentences
    // below.
    const QString said = detail.isEmpty() ? QString() : u" ("_s + detail + u')';
    switch (fault) {
    case Fault::Unreachable:
        return u"ติดต่อ "_s + where + u" ไม่ได้"_s + said + u" ตรวจสอบที่อยู่และว่าเครื่องนั้นเปิดอยู่"_s;
    case Fault::Refused:
        return where + u" ไม่รับการเชื่อมต่อ"_s + said + u" ตรวจสอบว่า "_s + name + u" เปิดอยู่และเปิดหน้าเว็บไว้ที่พอร์ตนี้"_s;
    case Fault::TimedOut:
        return name + u" ที่ "_s + where + u" ไม่ตอบภายในเวลาที่กำหนด"_s + said;
    case Fault::WrongCredentials:
        return name + u" ไม่รับชื่อผู้ใช้หรือรหัสผ่าน"_s + said + u" ตรวจสอบชื่อผู้ใช้และรหัสผ่าน"_s;
    case Fault::Banned:
        return name + u" ระงับที่อยู่ IP นี้เพราะใส่รหัสผ่านผิดหลายครั้ง"_s + said + u" รอให้พ้นเวลาที่ระงับหรือเริ่ม "_s + name +
               u" ใหม่ แล้วลองอีกครั้ง"_s;
    case Fault::NotAllowed:
        return name + u" ไม่อนุญาตให้เครื่องนี้เชื่อมต่อ"_s + said + u" ตรวจสอบรายการที่อยู่ที่อนุญาตในการตั้งค่าของ "_s + name;
    case Fault::NotThatClient:
        return u"สิ่งที่ตอบที่ "_s + where + u" ไม่ใช่ "_s + name + said + u" ตรวจสอบที่อยู่ พอร์ต และชนิดของโปรแกรม"_s;
    case Fault::UnsupportedVersion:
        // These versions are written out by hand and must be changed together with
        // minimumQBittorrentApi and minimumTransmissionRpc.
        return name + u" รุ่นนี้เก่าเกินไป"_s + said + u" ต้องเป็น "_s +
               (kind == ClientKind::QBittorrent ? u"qBittorrent 4.3.2 (Web API 2.7) ขึ้นไป"_s
                                                : u"Transmission 2.80 (RPC 15) ขึ้นไป"_s);
    }
    return {};
}

QString answerExcerpt(const QByteArray& body) {
    QString text = QString::fromUtf8(body).simplified();
    // A text of exactly 120 characters stays whole; one of 121 is cut to 119 plus the ellipsis.
    if (text.size() > 120)
        text = text.left(119) + u'…';
    return text;
}

} // namespace ruvanta::seed
