#pragma once

#include <QLatin1StringView>

namespace ruvanta::accountKeys {

// What a successful login keeps. The token goes to the credential store, the
// others to the preferences; logout removes all of them.
inline constexpr QLatin1StringView isLoggedIn{"isLoggedIn"};
inline constexpr QLatin1StringView userId{"userId"};
inline constexpr QLatin1StringView username{"username"};
inline constexpr QLatin1StringView token{"token"};

} // namespace ruvanta::accountKeys
