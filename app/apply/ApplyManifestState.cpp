/*
 * Turns edited manifest text into objects on the cluster. Each new text is parsed against the
 * definitions known so far, and that parse decides whether applyAll() may start. applyAll() copies
 * the documents, definitions and namespace filter into a shared Run. A static coroutine then works
 * from that copy and reaches the state object only through a guarded pointer, to report progress
 * and the end.
 */
#include "app/apply/ApplyManifestState.h"

#include "app/state/ClusterApi.h"
#include "app/state/ClusterSession.h"
#include "kube/core/model/Json.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"

namespace tolvik {

// One create sequence: everything it needs, held for its whole run.
struct ApplyManifestState::Run {
    // Becomes null when the state object is destroyed, so it is tested before each use in
    // runSequence().
    QPointer<ApplyManifestState> self;
    std::shared_ptr<ClusterApi> api;
    QPointer<ToastCenter> toasts;
    std::vector<K8sYAML::ParsedManifest> docs;
    std::vector<CRDInfo> crds;
    std::optional<std::string> namespaceFilter;  // as it stood when the user confirmed
};

ApplyManifestState::ApplyManifestState(ClusterSession& session, ToastCenter& toasts, QObject* parent)
    : QObject(parent), m_session(&session), m_toasts(&toasts) {}

ApplyManifestState::~ApplyManifestState() = default;

QString ApplyManifestState::contextName() const { return m_session ? m_session->context().name : QString(); }

void ApplyManifestState::setDraft(const QString& text) {
    if (text == m_draft) return;
    m_draft = text;
    m_parse = ApplyManifestDraft::parse(m_draft, m_crds);
    emit changed();
}

void ApplyManifestState::loadDefinitions() {
    if (m_definitionsRequested || !m_session) return;
    // Set before the load starts and not cleared afterwards, so a failed load is not tried again
    // by a later call.
    m_definitionsRequested = true;
    m_definitions.start([self = QPointer<ApplyManifestState>(this), api = m_session->api()](CancelToken token) {
        return loadDefinitionsTask(self, api, token);
    });
}

QCoro::Task<void> ApplyManifestState::loadDefinitionsTask(QPointer<ApplyManifestState> self,
                                                          std::shared_ptr<ClusterApi> api, CancelToken token) {
    std::vector<CRDInfo> crds;
    try {
        crds = co_await api->customResourceDefinitions(token);
    } catch (...) {
        crds.clear();  // only the built-in kinds resolve
    }
    // The catch above takes any exception, one raised by cancelling included. Without this test a
    // cancelled load could be recorded as loaded with no definitions.
    if (token.isCancelled() || !self) co_return;
    self->m_crds = std::move(crds);
    self->m_definitionsLoaded = true;
    // Documents parsed before the definitions came are judged again: a custom kind the
    // cluster has is not left reported as missing until the next edit.
    if (!self->m_parse.error) {
        self->m_parse.unresolvedKinds = ApplyManifestDraft::unresolvedKinds(self->m_parse.docs, self->m_crds);
    }
    emit self->changed();
}

void ApplyManifestState::applyAll() {
    if (m_applying || !m_parse.canApply() || !m_session) return;
    // The coroutine takes this pointer by value, so its frame keeps the Run alive across each
    // co_await after applyAll() has returned.
    auto run = std::make_shared<Run>();
    run->self = this;
    run->api = m_session->api();
    run->toasts = m_toasts;
    run->docs = m_parse.docs;
    run->crds = m_crds;
    run->namespaceFilter = m_session->namespaceFilter();
    // Raised before the coroutine starts: it runs at once up to its first suspension, and a
    // sequence ending that early must find its finishRun() the last word.
    m_applying = true;
    emit changed();
    (void)runSequence(std::move(run));
}

QCoro::Task<void> ApplyManifestState::runSequence(std::shared_ptr<Run> run) {
    // Counts are those of the list being created: edits made meanwhile change the draft,
    // not this sequence.
    const int total = int(run->docs.size());
    for (int i = 0; i < total; ++i) {
        const K8sYAML::ParsedManifest& doc = run->docs[std::size_t(i)];
        if (run->self) run->self->setProgress(l10n("Applying %d of %d…", i + 1, total));
        const std::optional<ResourceRef> ref = ResourceKindLookup::resolve(doc.kind, doc.apiVersion, run->crds);
        if (!ref) continue;
        std::exception_ptr failure;
        try {
            QByteArray body = QByteArray::fromStdString(writeJson(doc.body));
            std::optional<std::string> ns = ApplyManifestDraft::targetNamespace(doc, *ref, run->namespaceFilter);
            co_await run->api->create(*ref, std::move(ns), std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (run->self) run->self->finishRun();
            if (run->toasts) {
                // Here i is the number of documents before the failing one: a refusal on the third
                // of five reads "2 of 5 applied". Objects already created stay on the cluster.
                run->toasts->error(l10n("Failed on %@ (%d of %d applied): %@", doc.name, i, total, describe(failure)));
            }
            co_return;
        }
    }
    if (run->self) run->self->finishRun();
    if (run->toasts) run->toasts->success(l10nCount(total, "Applied %d object", "Applied %d objects"));
    // Tested again because finishRun() emits changed(), and a slot may have deleted the state
    // since the last test.
    if (run->self) emit run->self->applied();
}

void ApplyManifestState::setProgress(std::optional<QString> text) {
    if (text == m_progress) return;
    m_progress = std::move(text);
    emit changed();
}

void ApplyManifestState::finishRun() {
    m_applying = false;
    // Cleared together with m_applying before the signal, so listeners never see a progress line
    // without a running sequence.
    m_progress.reset();
    emit changed();
}

} // namespace tolvik
