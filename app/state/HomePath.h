// Paths shown to the user with the home folder written as "~".
#pragma once

#include <QString>

namespace tolvik {

// "~" plus the rest when `path` is the home folder or lies inside it; the path unchanged
// otherwise. Only a whole folder name matches: with home "/home/al", "/home/alice/x" stays.
[[nodiscard]] QString tildeAbbreviated(const QString& path, const QString& home);

} // namespace tolvik
