#pragma once

#include <QNetworkReply>
#include <QPointer>

namespace ruvanta {

// Releases a reply when its request is done with; the manager may have
// deleted it first when the client went away.
class ReplyRelease {
public:
    explicit ReplyRelease(QNetworkReply* reply)
        : m_reply(reply) {}
    ~ReplyRelease() {
        if (m_reply)
            m_reply->deleteLater();
    }
    ReplyRelease(const ReplyRelease&) = delete;
    ReplyRelease& operator=(const ReplyRelease&) = delete;

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace ruvanta
