/*
 * Declares the folder service backed by the platform's standard locations; constructing it can
 * throw, and it stores nothing.
 */
#pragma once

#include "services/app_folders.h"

namespace ruvanta {

class StandardAppFolders : public AppFolders {
public:
    StandardAppFolders();
    QString documents() const override;
    QString downloads() const override;
    QString temporary() const override;
    QString applicationData() const override;
};

} // namespace ruvanta
