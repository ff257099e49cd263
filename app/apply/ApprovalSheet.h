// ApprovalSheet: shows one action the AI tool proposes (a file edit with a line diff of the
// file, or a command) and asks the user to approve or deny it.
//
// A sheet presented through SheetHost, 560 by 420. For a file edit the current text of the
// file is read off the interface thread, once, and only when it is a regular file inside
// the project folder (ProjectFile); otherwise it counts as empty and every proposed line
// shows as added. An existing file is always named as replaced, with its size (and, when it
// is too large to show, without its lines), so the sheet never presents the replacement of
// a file as a new one. A button calls onDecision (true for "Approve") once, then dismisses
// the sheet. Owned by its SheetHost; while it is up it holds the window (no window command
// opens another screen over it).
//
// Every text of the tool (the path in the title, the reason, the command, the path and each
// preview row) is shown with every character visible (VisibleText): what draws nothing or
// turns the text around shows as a marked escape, and a command, a path or a file that
// holds such characters says so in a line above it. The reason scrolls with the details. A
// command that does not fit the room the details have (its end lies below them when they
// are scrolled to the top) has a line under them, in view at every scroll position, that
// says how long it is and that it scrolls.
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
class QScrollArea;

namespace tolvik {

class ApprovalDiffView;
class KitButton;
class VisibleTextLabel;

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
    // The size of the existing file that the edit replaces, once read; none for a new file.
    [[nodiscard]] std::optional<qint64> replacedFileSize() const { return m_replacedSize; }

    // The note naming the file an edit replaces: "This replaces an existing file of 2.1 MB.",
    // with "Its current content is too large to show." when its lines are not shown.
    [[nodiscard]] static QString replacedFileNote(qint64 bytes, bool contentShown);
    // A size in the unit a person reads: "512 bytes", "2.1 KB", "740 KB", "16.8 MB" (decimal
    // units, one decimal below a hundred).
    [[nodiscard]] static QString readableSize(qint64 bytes);

    [[nodiscard]] QSize sizeHint() const override { return {560, 420}; }

signals:
    void previewLoaded();

protected:
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    std::optional<qint64> m_replacedSize;
    bool m_replacedShown = true; // the replaced file's lines are in the preview
    // Characters shown marked, counted once: the action does not change.
    int m_hiddenInPathOrCommand = 0;
    int m_hiddenInFile = 0;
    int m_hiddenInReason = 0;
    VisibleTextLabel* m_title;
    VisibleTextLabel* m_command = nullptr; // a command
    QScrollArea* m_details = nullptr;
    QLabel* m_longCommand = nullptr;       // a command: under the details, when it does not fit them
    QLabel* m_reasonNote = nullptr;   // under a reason that holds hidden characters
    QLabel* m_hiddenNote = nullptr;   // above the command or the path
    QLabel* m_fileNote = nullptr;     // a file edit: above the preview rows
    QLabel* m_replaces = nullptr;     // a file edit: the note on an existing file
    ApprovalDiffView* m_diff = nullptr;
    QPushButton* m_deny;
    KitButton* m_approve;
};

// The preview rows: marker and line, painted (a file of many thousand lines stays cheap).
// Each line shows with every character visible (VisibleText), on one row, and the view is
// as wide as the widest line as it is laid out, so scrolling sideways reaches every end.
class ApprovalDiffView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int paddingH = 16;
    static constexpr int markerWidth = 12;
    static constexpr int markerGap = 8;
    static constexpr int textLeft = paddingH + markerWidth + markerGap;

    explicit ApprovalDiffView(QWidget* parent = nullptr);
    // The rows, and the width of the widest row's shown text (widestRowText()).
    void setChanges(const std::vector<LineDiff::LineChange>* changes, qreal widestText);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] int rowHeight() const;
    // The baseline of the rows' text, from the top of a row.
    [[nodiscard]] int rowBaseline() const;

    // The rows' font.
    [[nodiscard]] static QFont rowFont();
    // The width of the widest of the rows' lines as shown in `font`; safe on any thread.
    [[nodiscard]] static qreal widestRowText(const std::vector<LineDiff::LineChange>& changes, const QFont& font);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const std::vector<LineDiff::LineChange>* m_changes = nullptr;
    qreal m_widest = 0;
};

} // namespace tolvik
