/*
 * Shortens a path for display by replacing a leading home folder.
 */
#include "app/state/HomePath.h"

namespace tolvik {

QString tildeAbbreviated(const QString& path, const QString& home) {
    QString base = home;
    while (base.endsWith(u'/')) base.chop(1);
    if (base.isEmpty()) return path; // no home, or "/": nothing to abbreviate
    if (path == base) return QStringLiteral("~");
    // The path is longer than base here, so at() stays in range.
    if (path.startsWith(base) && path.at(base.size()) == u'/') return u'~' + path.mid(base.size());
    return path;
}

} // namespace tolvik
