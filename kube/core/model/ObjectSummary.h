// ObjectSummary: the short status text of an object's row and the tone it is drawn in.
//
// Computed from the object's JSON alone by K8sObject::summary: one rule per built-in
// kind, one for custom resources. Nothing is cached: a summary reflects the object and
// the interface language at the moment it is asked for.
//
//   ObjectSummary s = pod.summary(ResourceKind::pods);   // {"Running 1/2", warn}
#pragma once

#include <string>

namespace tolvik {

struct ObjectSummary {
    enum class Tone { ok, warn, bad, neutral };

    std::string text;
    Tone tone = Tone::neutral;

    friend bool operator==(const ObjectSummary&, const ObjectSummary&) = default;
};

} // namespace tolvik
