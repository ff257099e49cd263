/*
 * Turns a cluster object into JSON text, whole for copying or without its managed fields for
 * display, and prepares the displayed text for the view. Rendering builds the trimmed text, masks
 * secret values if asked, makes the visible form and colours that form only while the text is
 * within the highlight limit. The functions share no mutable state and take the colours as
 * arguments, so the pool job can call them with its own copies.
 */
#include "app/detail/ObjectJSON.h"

#include "base/TolvikError.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/K8sYAML.h"
#include "ui-kit/JSONHighlighter.h"

#include <QTextBoundaryFinder>

#include <utility>
#include <vector>

namespace tolvik::ObjectJSON {

namespace {

using Members = std::vector<std::pair<std::string, AnyCodable>>;

Members membersOf(const ObjectView& view) {
    Members out;
    out.reserve(view.size());
    for (const ObjectMember m : view) out.emplace_back(std::string(m.key), m.value);
    return out;
}

std::string written(const K8sObject& object, const AnyCodable& value) {
    try {
        return writeJson(value, {.pretty = true, .escapeSlashes = true});
    } catch (const JsonError&) {
        // A value that cannot be written as JSON shows as the object's name, so callers get text
        // instead of an exception.
        return std::string(object.name());
    }
}

} // namespace

AnyCodable withoutManagedFields(const AnyCodable& object) {
    const AnyCodable* metadata = object["metadata"];
    // Without managed fields to drop, the object is returned as it came and nothing is rebuilt.
    if (metadata == nullptr || !metadata->isObject() || !metadata->asObject().contains("managedFields")) return object;
    Members meta;
    for (const ObjectMember m : metadata->asObject()) {
        if (m.key != "managedFields") meta.emplace_back(std::string(m.key), m.value);
    }
    Members out = membersOf(object.asObject());
    for (auto& [key, value] : out) {
        // Only the metadata value is replaced, in its place, so the other members keep their
        // order.
        if (key == "metadata") value = AnyCodable::object(meta);
    }
    return AnyCodable::object(out);
}

// Unlike the overview, a copy keeps the managed fields.
std::string copyText(const K8sObject& object, bool redact) {
    const AnyCodable& raw = object.rawValue();
    return written(object, redact ? K8sYAML::redactSecretValues(raw) : raw);
}

std::string overviewText(const K8sObject& object, bool redact) {
    const AnyCodable trimmed = withoutManagedFields(object.rawValue());
    return written(object, redact ? K8sYAML::redactSecretValues(trimmed) : trimmed);
}

// Counts no further than one past the limit: with stopAfter 3, five plain letters return 4,
// meaning "more than 3".
qsizetype graphemeCount(const QString& text, qsizetype stopAfter) {
    // A cluster holds at least one UTF-16 unit: a short text needs no counting.
    if (text.size() <= stopAfter) {
        bool simple = true;
        for (QChar c : text) {
            // From U+0300 on, combining marks can join the preceding character: "e" plus U+0301 is
            // two units but one cluster.
            if (c.isSurrogate() || c.unicode() >= 0x300) {
                simple = false;
                break;
            }
        }
        if (simple && !text.contains(QLatin1String("\r\n"))) return text.size();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > stopAfter) return stopAfter + 1;
    }
    return count;
}

bool highlights(const QString& text) { return graphemeCount(text, kHighlightLimit) <= kHighlightLimit; }

Rendered render(const K8sObject& object, bool redact, const QColor& keyColor, const QColor& literalColor) {
    Rendered out;
    out.text = QString::fromStdString(overviewText(object, redact));
    out.shown = visibleDocument(out.text);
    // Escapes sit inside the strings and the lines' overrides before them: the shown text
    // colours as the text does.
    if (highlights(out.text)) out.highlighted = JSONHighlighter::highlight(out.shown.text, keyColor, literalColor);
    return out;
}

} // namespace tolvik::ObjectJSON
