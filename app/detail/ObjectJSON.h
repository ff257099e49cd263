// ObjectJSON: an object's JSON text as the detail pane shows and copies it.
//
// Both texts are pretty-printed (two spaces, "key" : value) with the keys of every object
// in ascending order and every "/" written as "\/"; a Secret's values are masked when asked
// ("data" and "stringData" members that are objects keep their keys, every value becomes
// "••••••••"; so do those of the manifest in the last-applied annotation). When the object
// cannot be written (a number that is not finite, nesting too deep) the text is the
// object's name; nothing is reported.
//
// - copyText: the whole object as the cluster sent it (managed fields and status included).
// - overviewText: the same without metadata.managedFields (only that member, only there).
// - render: the Overview's result: the text as it is shown (a VisibleDocument: escapes,
//   lines left to right) and, below kHighlightLimit + 1 user-perceived characters (grapheme
//   clusters) of the text, its colours; plain from there on.
// Pure; any thread (render takes the highlighter's two theme colours as arguments).
//
//   std::string json = ObjectJSON::copyText(secret, DetailActions::masksSecrets(ref, revealed));
#pragma once

#include "kube/core/model/AnyCodable.h"
#include "kube/core/model/K8sObject.h"
#include "ui-kit/AttributedText.h"
#include "ui-kit/VisibleDocument.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>

namespace tolvik::ObjectJSON {

inline constexpr qsizetype kHighlightLimit = 40000;

// The object without "managedFields" directly under an object "metadata".
[[nodiscard]] AnyCodable withoutManagedFields(const AnyCodable& object);

[[nodiscard]] std::string copyText(const K8sObject& object, bool redact);
[[nodiscard]] std::string overviewText(const K8sObject& object, bool redact);

// User-perceived characters of `text`, counted up to `stopAfter` (a larger count reads
// stopAfter + 1).
[[nodiscard]] qsizetype graphemeCount(const QString& text, qsizetype stopAfter);
[[nodiscard]] bool highlights(const QString& text);

// One rendering of the Overview: the text, as shown, coloured or not.
struct Rendered {
    QString text;
    VisibleDocument shown;                     // of `text`
    std::optional<AttributedText> highlighted; // of shown.text; none: plain
};
[[nodiscard]] Rendered render(const K8sObject& object, bool redact, const QColor& keyColor, const QColor& literalColor);

} // namespace tolvik::ObjectJSON
