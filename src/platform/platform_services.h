#pragma once

#include "registry/app_services.h"

namespace ruvanta {

// The platform services, in the order they are registered at start: file and
// folder dialogs, application folders, preferences, URL launcher, desktop
// notifications.
std::vector<ServiceRegistration> platformServiceRegistrations();

// Registered after the platform services: the credential store and the
// account client that the login needs, and the torrent client, whose
// password the credential store keeps.
std::vector<ServiceRegistration> accountServiceRegistrations();

} // namespace ruvanta
