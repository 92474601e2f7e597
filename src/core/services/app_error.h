#pragma once

#include <QString>
#include <exception>
#include <string_view>
#include <system_error>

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

// Text from the C++ library or the system (std::error_code, std::exception):
// on Windows in the ANSI code page (874 on Thai Windows), elsewhere UTF-8.
QString systemText(std::string_view text);
QString systemText(const std::error_code& error);

} // namespace ruvanta
