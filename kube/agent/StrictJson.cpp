#include "kube/agent/StrictJson.h"

#include "kube/core/model/Json.h"

namespace tolvik {

std::optional<AnyCodable> strictJsonObject(const QString& text) {
    try {
        AnyCodable value = parseJson(text.toStdString());
        if (!value.isObject()) return std::nullopt;
        return value;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<QString> jsonStringMember(const AnyCodable& object, std::string_view name) {
    const AnyCodable* member = object[name];
    if (!member) return std::nullopt;
    const std::optional<std::string_view> text = member->stringValue();
    if (!text) return std::nullopt;
    return QString::fromUtf8(text->data(), qsizetype(text->size()));
}

} // namespace tolvik
