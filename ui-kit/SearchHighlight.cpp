/*
 * Splits a text into plain stretches and highlighted matches, and picks the unit and precision for
 * a duration.
 */
#include "ui-kit/SearchHighlight.h"

#include "ui-kit/Brand.h"
#include "ui-kit/TextTrim.h"

namespace tolvik {

AttributedText SearchHighlight::attributed(const QString& text, const QString& query) {
    // Returns before the brand accent is asked for, as nothing would be coloured.
    if (trimSpacesAndTabs(query).isEmpty()) return AttributedText{text, {}};
    return attributed(text, query, Brand::accent());
}

AttributedText SearchHighlight::attributed(const QString& text, const QString& query, const QColor& accent) {
    AttributedText out;
    const QString q = trimSpacesAndTabs(query);
    // An empty needle is found at every position without moving the cursor, so the loop below
    // would never end.
    if (q.isEmpty()) {
        out.text = text;
        return out;
    }
    QColor background = accent;
    background.setAlphaF(0.45f);
    qsizetype cursor = 0;
    while (true) {
        const qsizetype found = text.indexOf(q, cursor, Qt::CaseInsensitive);
        if (found < 0) {
            if (cursor < text.size()) out.append(text.mid(cursor));
            return out;
        }
        if (found > cursor) out.append(text.mid(cursor, found - cursor));
        // The run's start is the length of the output so far, so it must be recorded before the
        // match is appended. "Banana" with "an" gives runs at 1 and 3, each 2 long.
        out.runs.push_back({out.text.size(), q.size(), QColor(Qt::white), background});
        // Copied from the text, not the query, to keep the original letter case.
        out.text += text.mid(found, q.size());
        cursor = found + q.size();
    }
}

QString SearchHighlight::elapsed(double seconds) {
    const double ms = seconds * 1000.0;
    // QString::asprintf formats with a point whatever the C locale says.
    if (ms < 1) return QStringLiteral("<1ms");
    if (ms < 10) return QString::asprintf("%.1fms", ms);
    if (ms < 1000) return QString::asprintf("%.0fms", ms);
    return QString::asprintf("%.2fs", ms / 1000.0);
}

} // namespace tolvik
