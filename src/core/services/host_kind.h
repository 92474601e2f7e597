#pragma once

#include <QtGlobal>

namespace ruvanta {

// The operating-system family whose rules apply to paths and program search.
enum class HostKind { Windows, Posix };

constexpr HostKind currentHost() {
#ifdef Q_OS_WIN
    return HostKind::Windows;
#else
    return HostKind::Posix;
#endif
}

} // namespace ruvanta
