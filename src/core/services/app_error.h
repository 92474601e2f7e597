#pragma once

#include <QString>
#include <exception>

namespace ruvanta {

// Every failure the application handles carries a description that a screen can show as is.
class AppError : public std::exception {
public:
    explicit AppError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8()) {}
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// An error the application raises itself: its description reads "Exception: " and the message.
class AppException : public AppError {
public:
    explicit AppException(const QString& message)
        : AppError(QStringLiteral("Exception: ") + message) {}
};

// The description of any exception caught in a guarded block.
QString describeError(const std::exception& error);

} // namespace ruvanta
