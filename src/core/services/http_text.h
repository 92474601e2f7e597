#pragma once

#include "account_client.h"

#include <QByteArray>
#include <QString>

namespace ruvanta {

// application/x-www-form-urlencoded in UTF-8: every byte outside the unreserved
// set is percent-encoded, so "+", "&", "=" and Thai arrive as typed.
QByteArray formEncode(const FormFields& fields);

// The charset parameter of a Content-Type value, lower case; empty when there is none.
QByteArray charsetOf(const QByteArray& contentType);

// The body as text: in the named charset when it is known, in UTF-8 for
// application/json without a charset, else in Latin-1.
QString bodyText(const HttpAnswer& answer);

} // namespace ruvanta
