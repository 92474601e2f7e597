#pragma once

#include <QString>

namespace ruvanta {

// Where the platform keeps the user's and the application's files.
class AppFolders {
public:
    virtual ~AppFolders() = default;
    virtual QString documents() const = 0;
    virtual QString downloads() const = 0;
    virtual QString temporary() const = 0;
    virtual QString applicationData() const = 0;
};

} // namespace ruvanta
