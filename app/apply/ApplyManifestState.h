// ApplyManifestState: the state of one apply-manifest sheet, without a window.
//
// Holds the draft and what it parses to, the cluster's custom resource definitions, and
// the create sequence with its progress line. Every change of the draft parses it again;
// the definitions, loaded once (loadDefinitions), re-judge the kinds of the documents
// already parsed when they arrive. applyAll() creates the parsed documents one by one in
// document order through the session's cluster access, stops at the first refusal with
// the error toast "Failed on …", and ends with the success toast "Applied %d objects" (singular for one)
// and applied(). The sequence owns what it needs (the documents, the cluster access, the
// toast centre by guard): it runs to its end when this object goes, and then only its
// toast is shown. The definitions load is cancelled with this object.
//
// Lives on the main thread; owned by its sheet.
//
//   ApplyManifestState state(session, toasts);
//   state.loadDefinitions();
//   state.setDraft(text);                      // changed()
//   if (state.parse().canApply()) state.applyAll();   // … applied() on success
#pragma once

#include "app/apply/ApplyManifestDraft.h"
#include "infra/async/TaskSlot.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

class ClusterApi;
class ClusterSession;
class ToastCenter;

class ApplyManifestState final : public QObject {
    Q_OBJECT
public:
    ApplyManifestState(ClusterSession& session, ToastCenter& toasts, QObject* parent = nullptr);
    ~ApplyManifestState() override;

    [[nodiscard]] const QString& draft() const { return m_draft; }
    [[nodiscard]] const DraftParse& parse() const { return m_parse; }
    [[nodiscard]] const std::vector<CRDInfo>& crds() const { return m_crds; }
    // The definitions load has ended (with definitions or without).
    [[nodiscard]] bool definitionsLoaded() const { return m_definitionsLoaded; }
    [[nodiscard]] bool applying() const { return m_applying; }
    [[nodiscard]] const std::optional<QString>& progress() const { return m_progress; }
    // The name of the session's context ("" once the session is gone).
    [[nodiscard]] QString contextName() const;

    // Replaces the draft; a different text is parsed again (changed()), the same one is not.
    void setDraft(const QString& text);
    // Loads the cluster's custom resource definitions once; a failure leaves none, silently.
    void loadDefinitions();
    // Starts creating the parsed documents. Does nothing while a sequence runs or when the
    // draft cannot be applied.
    void applyAll();

signals:
    // The draft, its parse, the definitions, `applying` or the progress line changed.
    void changed();
    // Every document was created (the success toast is up).
    void applied();

private:
    struct Run;
    static QCoro::Task<void> runSequence(std::shared_ptr<Run> run);
    static QCoro::Task<void> loadDefinitionsTask(QPointer<ApplyManifestState> self, std::shared_ptr<ClusterApi> api,
                                                 CancelToken token);
    void setProgress(std::optional<QString> text);
    void finishRun();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    QString m_draft;
    DraftParse m_parse;
    std::vector<CRDInfo> m_crds;
    bool m_applying = false;
    std::optional<QString> m_progress;
    bool m_definitionsRequested = false;
    bool m_definitionsLoaded = false;
    TaskSlot m_definitions;
};

} // namespace tolvik
