#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace ruvanta {

// Named form fields, sent in this order.
using FormFields = QList<std::pair<QString, QString>>;

// An answer as it came: the body stays bytes until its content type says how to read it.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType; // empty when the answer has none
    QByteArray body;
};

// Talks to the account service. Throws AppError when no answer arrives
// (no connection, a refused certificate, no answer within the time limit).
class AccountClient {
public:
    virtual ~AccountClient() = default;
    // POSTs the fields as a UTF-8 HTML form and asks for JSON.
    virtual QCoro::Task<HttpAnswer> postForm(QUrl url, FormFields fields) = 0;
};

} // namespace ruvanta
