// YamlEditor: the detail pane's YAML editor: Edit and Diff modes, Cancel and Apply.
//
// Opened on one object (open() writes its manifest, Secret values unmasked); the text
// being edited is the draft (exactly as typed or pasted: ExactTextEdit; each character the
// kit marks shows as its mark, and a line above the text counts them), the text it
// started from the original. Diff mode shows the
// line diff from original to draft, computed off the main thread (YamlDiffRunner); a
// result whose request was overtaken or withdrawn is dropped, and until the newest one
// arrives the previous diff stays (in a new editor, the pane's last one: keepDiffRowsIn()). Apply converts the draft to JSON (off the main thread)
// and replaces the object through the session, always the object it was opened for;
// success shows "Applied <name>" and closes the editor, a failure shows the error and
// keeps the draft. Apply runs in a task of its own that outlives the editor and the
// session, and ends in exactly one toast.
//
// Unsaved YAML is never lost: when the editor closes for any reason but its Cancel or a
// successful Apply (another object shown, the selection cleared, the pane, tab or
// workspace gone: closeForReason() or plain destruction), a changed, non-empty draft is
// first put on the clipboard with the info toast "Your unsaved YAML was copied to the
// clipboard.". The editor watches the session's selection itself and closes when it moves
// away from its object. The host removes the editor when it emits closed().
//
//   if (auto* editor = YamlEditor::open(session, object, toasts, pane)) {
//       connect(editor, &YamlEditor::closed, editor, &QObject::deleteLater);
//       layout->addWidget(editor);
//   }
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/LineDiff.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QStackedWidget;
class QThreadPool;
class QPushButton;

namespace tolvik {

class ClusterSession;
class ExactTextEdit;
class KitButton;
class ModeChip;
class ToastCenter;
class YamlDiffRunner;
class YamlDiffView;

// The diff rows a detail pane keeps from one editor to the next: the last diff any of its
// editors computed. A new editor's Diff mode shows them until its own first diff arrives.
struct YamlDiffRows {
    std::shared_ptr<const std::vector<LineDiff::LineChange>> changes;
};

class YamlEditor final : public QWidget {
    Q_OBJECT
public:
    enum class CloseReason { cancelled, applied, otherObjectShown, selectionCleared, paneClosed };

    // The editor on the object's manifest; when the manifest cannot be written, the error
    // toast and no editor.
    [[nodiscard]] static YamlEditor* open(ClusterSession& session, const K8sObject& object, ToastCenter& toasts,
                                          QWidget* parent = nullptr);
    YamlEditor(ClusterSession& session, K8sObject object, const QString& manifest, ToastCenter& toasts,
               QWidget* parent = nullptr);
    // Closes for paneClosed unless already closed (without emitting closed()).
    ~YamlEditor() override;

    // Ends editing: the draft goes to the clipboard first unless `reason` is cancelled or
    // applied; emits closed(). Later calls do nothing.
    void closeForReason(CloseReason reason);
    [[nodiscard]] bool isClosed() const { return m_closed; }

    [[nodiscard]] const K8sObject& object() const { return m_object; }
    [[nodiscard]] QString draft() const;
    [[nodiscard]] const QString& original() const { return m_original; }
    void setDraft(const QString& text);
    // A changed, non-empty draft: what closing would copy.
    [[nodiscard]] bool hasUnsavedDraft() const;

    // Shares the pane's kept diff rows: the diff view starts with them, and every diff this
    // editor computes is kept there.
    void keepDiffRowsIn(std::shared_ptr<YamlDiffRows> rows);

    // The pool that converts the draft on Apply: the global one unless set (a test holds a
    // pool of its own to keep a conversion waiting). Not owned; it must outlive the Apply.
    void setConversionPool(QThreadPool* pool) { m_conversionPool = pool; }

    [[nodiscard]] bool showingDiff() const { return m_showingDiff; }
    void setShowingDiff(bool on);
    [[nodiscard]] YamlDiffView* diffView() const { return m_diffView; }
    [[nodiscard]] YamlDiffRunner* diffRunner() const { return m_diff; }
    [[nodiscard]] ExactTextEdit* textEditor() const { return m_edit; }
    // The line above the text that counts the characters it shows marked (hidden while none).
    [[nodiscard]] QLabel* hiddenNote() const { return m_hiddenNote; }
    // The action row's caption, wrapped at its words when the row is narrow.
    [[nodiscard]] QLabel* caption() const { return m_caption; }

    // The buttons' actions.
    void apply();
    void cancel();

signals:
    void closed(YamlEditor::CloseReason reason);

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void finish(CloseReason reason, bool notify);
    void retranslate();
    void placeActions();
    void selectionMoved();
    void requestDiff();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    std::shared_ptr<YamlDiffRows> m_keptRows;
    QThreadPool* m_conversionPool = nullptr;  // not owned; null: the global pool
    K8sObject m_object;
    QString m_original;
    bool m_showingDiff = false;
    bool m_closed = false;

    ModeChip* m_editChip;        // child
    ModeChip* m_diffChip;        // child
    QStackedWidget* m_body;      // child
    QWidget* m_editPage;         // child: the note above the text
    QLabel* m_hiddenNote;        // child of the edit page: a HiddenCharactersNote
    ExactTextEdit* m_edit;       // child of the edit page
    YamlDiffView* m_diffView;    // child
    YamlDiffRunner* m_diff;      // child
    QGridLayout* m_actions;      // the action row: caption, Cancel, Apply
    bool m_captionBeside = true; // the caption beside the buttons, not above them
    QLabel* m_caption;           // child
    QPushButton* m_cancel;       // child
    KitButton* m_apply;          // child
};

} // namespace tolvik
