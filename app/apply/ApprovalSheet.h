// ApprovalSheet: shows one action the AI tool proposes (a file edit with a line diff of the
// file, or a command) and asks the user to approve or deny it.
//
// A sheet presented through SheetHost, 560 by 420. For a file edit the current text of the
// file is read off the interface thread, once, and only when it is a regular file inside
// the project folder (ProjectFile); otherwise it counts as empty and every proposed line
// shows as added. An existing file too large to show is named with its size instead, so the
// sheet never presents the replacement of a file as a new one. A button calls onDecision
// (true for "Approve") once, then dismisses the sheet. Owned by its SheetHost.
//
//   host->present(new ApprovalSheet(action, folder, [state, action](bool ok) { state->resolveAction(action, ok); }));
#pragma once

#include "kube/agent/AIAction.h"
#include "kube/core/model/LineDiff.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace tolvik {

class ApprovalDiffView;
class KitButton;

class ApprovalSheet final : public QWidget {
    Q_OBJECT
public:
    ApprovalSheet(AIAction action, std::optional<QString> projectFolder, std::function<void(bool approved)> onDecision,
                  QWidget* parent = nullptr);

    [[nodiscard]] const AIAction& action() const { return m_action; }
    // A button was pressed (the sheet is leaving through it).
    [[nodiscard]] bool isDecided() const { return m_decided; }
    // The preview's rows once read (empty before, and for a command).
    [[nodiscard]] const std::vector<LineDiff::LineChange>& previewChanges() const { return m_changes; }
    [[nodiscard]] bool isPreviewLoaded() const { return m_previewLoaded; }
    // The size of the existing file that the edit replaces, when it is too large to show.
    [[nodiscard]] std::optional<qint64> unshownFileSize() const { return m_unshownSize; }

    [[nodiscard]] QSize sizeHint() const override { return {560, 420}; }

signals:
    void previewLoaded();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void decide(bool approved);
    void loadPreview();

    AIAction m_action;
    std::optional<QString> m_projectFolder;
    std::function<void(bool)> m_onDecision;
    bool m_decided = false;
    bool m_previewLoaded = false;
    std::vector<LineDiff::LineChange> m_changes;
    std::optional<qint64> m_unshownSize;
    QLabel* m_title;
    QLabel* m_replaces = nullptr; // a file edit: the note on an existing file not shown
    ApprovalDiffView* m_diff = nullptr;
    QPushButton* m_deny;
    KitButton* m_approve;
};

// The preview rows: marker and line, painted (a file of many thousand lines stays cheap).
class ApprovalDiffView final : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalDiffView(QWidget* parent = nullptr);
    void setChanges(const std::vector<LineDiff::LineChange>* changes);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] int rowHeight() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const std::vector<LineDiff::LineChange>* m_changes = nullptr;
    int m_widest = 0; // characters of the longest line
};

} // namespace tolvik
