// Label and field selectors, parsed as the API server parses the labelSelector and
// fieldSelector query parameters.
//
//   auto labels = LabelSelector::parse("app=web,tier notin (db),!canary");   // throws ApiError 400
//   bool hit = labels.matches(object);
//   auto fields = FieldSelector::parse(type, "spec.nodeName=n1");            // 400 on unknown fields
#pragma once

#include "sim/Json.h"

#include <string>
#include <vector>

namespace tolvik::sim {

struct ResourceType;

class LabelSelector {
public:
    enum class Op { Equals, NotEquals, In, NotIn, Exists, DoesNotExist, GreaterThan, LessThan };
    struct Requirement {
        std::string key;
        Op op;
        std::vector<std::string> values;
    };

    static LabelSelector parse(std::string_view text);
    // From a metav1.LabelSelector object (matchLabels and matchExpressions).
    static LabelSelector fromObject(const Json& selector);

    [[nodiscard]] bool empty() const { return m_requirements.empty(); }
    [[nodiscard]] bool matchesLabels(const Json* labels) const;
    [[nodiscard]] bool matches(const Json& object) const;
    [[nodiscard]] const std::vector<Requirement>& requirements() const { return m_requirements; }

private:
    std::vector<Requirement> m_requirements;
};

class FieldSelector {
public:
    struct Requirement {
        std::string field;
        bool equals;
        std::string value;
    };

    static FieldSelector parse(const ResourceType& type, std::string_view text);
    [[nodiscard]] bool empty() const { return m_requirements.empty(); }
    [[nodiscard]] bool matches(const Json& object) const;
    // The value a field selector compares for `field` ("" when absent).
    static std::string fieldValue(const Json& object, const std::string& field);
    [[nodiscard]] const std::vector<Requirement>& requirements() const { return m_requirements; }

private:
    std::vector<Requirement> m_requirements;
};

// "app=web,tier=db" for a label map, keys sorted.
[[nodiscard]] std::string formatLabels(const Json* labels);
// The text form of a metav1.LabelSelector, as kubectl prints selectors.
[[nodiscard]] std::string formatSelector(const Json& selector);

} // namespace tolvik::sim
