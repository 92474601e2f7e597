#pragma once

#include <QString>
#include <optional>

namespace ruvanta {

// The persistent key-value store shared by the whole application. Writers
// throw AppError when the store cannot keep a value.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual bool contains(const QString& key) const = 0;
    // Removes every key of the application.
    virtual void clear() = 0;
};

} // namespace ruvanta
