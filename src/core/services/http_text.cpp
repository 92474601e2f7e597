/*
 * Encodes form fields into a request body and decodes an answer's bytes into text. For decoding,
 * bodyText takes the charset from charsetOf and uses it if a decoder exists; with no charset, the
 * media type decides. No state is kept between calls.
 */
#include "http_text.h"

#include <QStringDecoder>

namespace ruvanta {

QByteArray formEncode(const FormFields& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // A field with an empty name and value still adds "=", so from the second field on the
        // body is never empty here.
        if (!body.isEmpty())
            body += '&';
        body += QByteArray(name.toUtf8()).toPercentEncoding();
        body += '=';
        body += QByteArray(value.toUtf8()).toPercentEncoding();
    }
    return body;
}

namespace {

QByteArray mediaTypeOf(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed().toLower();
}

} // namespace

QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.first(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.sliced(equals + 1).trimmed();
        // The size test keeps a lone quote from being sliced to a negative length.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

QString bodyText(const HttpAnswer& answer) {
    const QByteArray charset = charsetOf(answer.contentType);
    // "locale" names this machine's code page, which no server can mean.
    if (!charset.isEmpty() && charset != "locale" && charset != "system") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(answer.body);
    }
    // A charset that was named but has no decoder skips this branch, so even JSON is then read as
    // Latin-1.
    if (charset.isEmpty() && mediaTypeOf(answer.contentType) == "application/json")
        return QString::fromUtf8(answer.body);
    return QString::fromLatin1(answer.body);
}

} // namespace ruvanta
