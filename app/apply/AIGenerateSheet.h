// AIGenerateSheet: the sheet in which an AI command-line tool drafts a manifest in a
// project folder the user chooses, proposing one action per turn for the user to approve.
//
// A thin view over AIGenerateState: it shows the tool (the first enabled and detected one
// of AppState::aiProviders(), worked out anew whenever the list changes until the start),
// the folder chooser, the optional instruction and the start button, then the
// conversation with "Thinking…", the failure warning and "Cancel". The pending action is
// presented as an ApprovalSheet over this sheet; an approval sheet that goes without a
// decision leaves the conversation idle. The entries, the replies and the failure show the
// tool's texts with every character visible (VisibleTextLabel), each wrapped inside its own
// entry; a reply and the failure can be selected and copied as the tool wrote them.
//
// Presented through SheetHost, which owns it. "Cancel" ends the tool and any command and
// closes; the close button only closes: the turn under way finishes and a finished
// manifest still reaches onGenerated, so onGenerated must guard what it captures. A
// finished manifest closes the sheet after onGenerated. Escape does not close it.
//
//   host->present(new AIGenerateSheet(appState, [draft = QPointer(editor)](const QString& yaml) {
//       if (draft) draft->setPlainText(yaml);
//   }));
#pragma once

#include "app/apply/AIGenerateState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolvik {

class AppState;
class ApprovalSheet;
class FormIconButton;
class KitButton;
class VisibleTextLabel;

class AIGenerateSheet final : public QWidget {
    Q_OBJECT
public:
    AIGenerateSheet(AppState& appState, AIGenerateState::OnGenerated onGenerated, QWidget* parent = nullptr);
    ~AIGenerateSheet() override;

    // The sheet's state; it outlives the sheet while a turn is under way.
    [[nodiscard]] AIGenerateState& state() const { return *m_state; }
    // The tool the start button would use, or none.
    [[nodiscard]] std::optional<AIGenerateProvider> availableProvider() const;
    // The approval sheet up for the pending action, or null.
    [[nodiscard]] ApprovalSheet* approvalSheet() const;

    [[nodiscard]] QSize sizeHint() const override { return {640, 620}; }

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* buildNoProvider();
    QWidget* buildForm();
    QWidget* buildConversation();
    void retranslate();
    void refresh();
    void refreshForm();
    void refreshConversation();
    void presentApproval();
    void chooseFolder();
    void start();
    void cancel();
    void dismissSheet();

    AppState& m_appState;
    QPointer<AIGenerateState> m_state; // owned while shown, then handed over
    QPointer<ApprovalSheet> m_approval;
    QStackedWidget* m_pages;
    QLabel* m_title;
    QLabel* m_subtitle;
    FormIconButton* m_close;
    // No provider
    QLabel* m_noProviderTitle;
    QLabel* m_noProviderHint;
    // Form
    QLabel* m_folderHeading;
    QWidget* m_folderButton;
    QLabel* m_instructionHeading;
    QLineEdit* m_instruction;
    KitButton* m_start;
    // Conversation
    QVBoxLayout* m_entries;
    int m_shownTurns = 0;
    QWidget* m_thinking;
    QLabel* m_thinkingText;
    QWidget* m_error;
    VisibleTextLabel* m_errorText;
    QPushButton* m_cancel;
};

} // namespace tolvik
