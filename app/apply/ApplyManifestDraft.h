// ApplyManifestDraft: what the apply-manifest sheet makes of its text, as pure functions.
//
// parse() reads a multi-document manifest into the documents to create and the kinds the
// cluster does not know; the first error stops it. targetNamespace() says where one
// document is created. aiAvailable() tells whether any AI tool can be started. Nothing
// here does input or output; every function may run on any thread.
//
//   DraftParse p = ApplyManifestDraft::parse(text, crds);
//   if (p.canApply()) for (const auto& doc : p.docs) ...
#pragma once

#include "app/state/AIProvider.h"
#include "kube/core/model/K8sYAML.h"
#include "kube/core/model/ResourceKind.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// The outcome of one parse. With an error, docs and unresolvedKinds are empty; every
// unresolved kind is the kind of one of the docs.
struct DraftParse {
    std::vector<K8sYAML::ParsedManifest> docs;   // in document order, empty documents skipped
    std::vector<std::string> unresolvedKinds;    // one per document the cluster cannot take, repeats kept
    std::optional<QString> error;                // the first error's text

    // At least one document and every kind known.
    [[nodiscard]] bool canApply() const { return !error && !docs.empty() && unresolvedKinds.empty(); }
    friend bool operator==(const DraftParse&, const DraftParse&) = default;
};

namespace ApplyManifestDraft {

// Nothing but white space and line breaks.
[[nodiscard]] bool isBlank(const QString& text);
// A blank text gives nothing at all; otherwise every document is split and read in order,
// then its kind resolved against the built-in kinds and `crds`.
[[nodiscard]] DraftParse parse(const QString& text, const std::vector<CRDInfo>& crds);
// The kinds of `docs` that do not resolve against `crds`, in document order.
[[nodiscard]] std::vector<std::string> unresolvedKinds(const std::vector<K8sYAML::ParsedManifest>& docs,
                                                       const std::vector<CRDInfo>& crds);
// The document's own namespace; else, for a namespaced kind, the workspace's namespace
// filter (none while it shows every namespace); a cluster-scoped kind never takes the filter.
[[nodiscard]] std::optional<std::string> targetNamespace(const K8sYAML::ParsedManifest& doc, const ResourceRef& ref,
                                                         const std::optional<std::string>& namespaceFilter);
// At least one tool is enabled and has been found.
[[nodiscard]] bool aiAvailable(const QList<AIProviderConfig>& providers);

} // namespace ApplyManifestDraft

} // namespace tolvik
