// ClusterTextCases: values a cluster may hold (an event message, an annotation, a script)
// that show otherwise than they are written unless every character is shown in its order,
// and how each must show. The views that show the cluster's text are tried with them.
//
//   for (const ClusterTextCase& c : clusterTextCases()) put(annotated(c.text)); … EXPECT_EQ(shown, c.shown);
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tolvik::test {

struct ClusterTextCase {
    const char* name;
    QString text;
    QString shown; // as visibleText() shows it
};

inline const std::vector<ClusterTextCase>& clusterTextCases() {
    static const std::vector<ClusterTextCase> cases = {
        // Shows "# x hcuot ;" backwards after the override.
        {"an override", QString::fromUtf16(u"echo \u202e; touch x #"), QString::fromUtf16(u"echo ⟨U+202E⟩; touch x #")},
        // Takes the quote and the comma after it into its right-to-left run.
        {"an isolate", QString::fromUtf16(u"rm -rf \u2067x"), QString::fromUtf16(u"rm -rf ⟨U+2067⟩x")},
        // Shows as "mv ב -- א", and the digits between the letters move.
        {"right-to-left arguments", QString::fromUtf16(u"mv \u05d0 -- \u05d1 12 \u05d2"),
         QString::fromUtf16(u"mv \u05d0 -- \u05d1 12 \u05d2")},
        // Draws nothing: "safe#" reads as one word.
        {"a blank-looking character", QString::fromUtf16(u"echo safe\u200b# ; touch x"),
         QString::fromUtf16(u"echo safe⟨U+200B⟩# ; touch x")},
    };
    return cases;
}

// Names and short values a cluster may hold (RBAC names allow every character but '/' and
// '%'; a reason, a server or an image line is anyone's text) that read as another value
// unless every character shows in its order, and how each must show. A name written with
// the escape's own characters must not look like the name that holds the character.
inline const std::vector<ClusterTextCase>& clusterNameCases() {
    static const std::vector<ClusterTextCase> cases = {
        {"a zero-width space", QString::fromUtf16(u"cluster-admin\u200b"), QString::fromUtf16(u"cluster-admin⟨U+200B⟩")},
        {"an override", QString::fromUtf16(u"web-\u202e1v"), QString::fromUtf16(u"web-⟨U+202E⟩1v")},
        {"a no-break space", QString::fromUtf16(u"db\u00a0main"), QString::fromUtf16(u"db⟨U+00A0⟩main")},
        {"a Hangul filler", QString::fromUtf16(u"api\u3164"), QString::fromUtf16(u"api⟨U+3164⟩")},
        // The escape's characters as written: shown as they are, in the text's colour.
        {"an escape written out", QString::fromUtf16(u"cluster-admin⟨U+200B⟩"), QString::fromUtf16(u"cluster-admin⟨U+200B⟩")},
    };
    return cases;
}

// `painted` (the strings a view painted, in painting order) without the layouts' own
// left-to-right overrides, each of which reaches the paint engine as an item of its own.
inline QStringList withoutOwnOverrides(QStringList painted) {
    painted.removeAll(QString(QChar(0x202D)));
    return painted;
}

} // namespace tolvik::test
