#include "app/apply/ApplyManifestDraft.h"

#include "base/TolvikError.h"

namespace tolvik::ApplyManifestDraft {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

DraftParse parse(const QString& text, const std::vector<CRDInfo>& crds) {
    DraftParse result;
    if (isBlank(text)) return result;
    const std::string utf8 = text.toStdString();
    try {
        const std::vector<yaml::Node> documents = K8sYAML::splitDocuments(utf8);
        std::vector<K8sYAML::ParsedManifest> docs;
        docs.reserve(documents.size());
        for (std::size_t i = 0; i < documents.size(); ++i) docs.push_back(K8sYAML::parseManifest(documents[i], i));
        result.unresolvedKinds = unresolvedKinds(docs, crds);
        result.docs = std::move(docs);
    } catch (...) {
        result.error = QString::fromStdString(describe(std::current_exception()));
    }
    return result;
}

std::vector<std::string> unresolvedKinds(const std::vector<K8sYAML::ParsedManifest>& docs,
                                         const std::vector<CRDInfo>& crds) {
    std::vector<std::string> kinds;
    for (const auto& doc : docs) {
        if (!ResourceKindLookup::resolve(doc.kind, doc.apiVersion, crds)) kinds.push_back(doc.kind);
    }
    return kinds;
}

std::optional<std::string> targetNamespace(const K8sYAML::ParsedManifest& doc, const ResourceRef& ref,
                                           const std::optional<std::string>& namespaceFilter) {
    if (doc.namespaceName) return doc.namespaceName;
    if (ref.isNamespaced) return namespaceFilter;
    return std::nullopt;
}

bool aiAvailable(const QList<AIProviderConfig>& providers) {
    for (const AIProviderConfig& p : providers) {
        if (p.enabled && p.resolvedPath) return true;
    }
    return false;
}

} // namespace tolvik::ApplyManifestDraft
