// ApplyManifestSheet: the modal sheet that creates new objects on the open cluster from a
// multi-document YAML manifest, typed or pasted, read from a chosen file, or written by
// the AI generation sheet.
//
// A thin view over ApplyManifestState: the header names the cluster, the tool row offers
// "Choose File…", "New" and "Generate with AI…", the editor holds the draft exactly as
// chosen, generated or typed (ExactTextEdit: CR LF lines, CR and the Unicode separators
// stay what they are; each character the kit marks shows as its mark, and a line above the
// editor counts them), the summary shows the first parse error, or one row per document
// followed by the kinds the cluster does not know, and the progress line while objects are created. "Apply" asks once
// ("Apply %d objects to %@?", one object in the singular) and creates the documents in order; success closes the
// sheet. "Cancel" and the close button close it at any time (Escape does not, so the draft
// is not lost to a stray key); a create sequence under way runs on to its end and its
// toast. The cluster's custom resource definitions load when the sheet is first shown.
//
// The AI generation sheet is not built here: the app gives a factory that builds it with
// the callback that puts a finished manifest into the draft (ignored once this sheet is
// gone). Without a factory, or while no AI tool is enabled and found, the button is off.
//
// Presented in a SheetHost, which owns it.
//
//   auto* sheet = new ApplyManifestSheet(session, toasts);
//   sheet->followAIProviders(appState);
//   sheet->setGenerateFactory([&](auto onGenerated) { return new AIGenerateSheet(appState, onGenerated); });
//   SheetHost::of(root)->present(sheet);
#pragma once

#include "app/state/AIProvider.h"
#include "ui-kit/ConfirmationSheet.h"

#include <QList>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tolvik {

class AppState;
class ApplyManifestState;
class ClusterSession;
class ExactTextEdit;
class FormIconButton;
class KitButton;
class VisibleTextLabel;
class ToastCenter;
struct DraftParse;

class ApplyManifestSheet final : public QWidget {
    Q_OBJECT
public:
    // Builds the AI generation sheet; `onGenerated` takes the finished manifest.
    using GenerateFactory = std::function<QWidget*(std::function<void(const QString& yaml)> onGenerated)>;

    // The sheet's fixed size, in points.
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 620;

    ApplyManifestSheet(ClusterSession& session, ToastCenter& toasts, QWidget* parent = nullptr);
    ~ApplyManifestSheet() override;

    void setGenerateFactory(GenerateFactory factory);
    // The AI tool settings, read for "Generate with AI…".
    void setAIProviders(QList<AIProviderConfig> providers);
    // Reads the settings from `state` now and whenever they change.
    void followAIProviders(const AppState& state);

    [[nodiscard]] ApplyManifestState& state() const { return *m_state; }
    [[nodiscard]] bool aiAvailable() const;

    // The user's actions.
    void chooseFile();
    // Reads the file (off the main thread) and makes its text the draft; a file that cannot
    // be read as UTF-8 text changes nothing. fileRead() follows either way.
    void loadFile(const QString& path);
    void generate();
    // Opens the confirmation (while "Apply" is enabled).
    void confirmApply();
    void closeSheet();

    // For tests: the controls and what the summary shows, top to bottom.
    [[nodiscard]] ExactTextEdit* editor() const { return m_editor; }
    // The line above the editor that counts the characters it shows marked (hidden while none).
    [[nodiscard]] QLabel* hiddenNote() const { return m_hiddenNote; }
    [[nodiscard]] KitButton* chooseFileButton() const { return m_chooseFile; }
    [[nodiscard]] KitButton* newButton() const { return m_new; }
    [[nodiscard]] KitButton* generateButton() const { return m_generate; }
    [[nodiscard]] KitButton* applyButton() const { return m_apply; }
    [[nodiscard]] KitButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] FormIconButton* closeButton() const { return m_close; }
    [[nodiscard]] ConfirmationSheet* confirmation() const { return m_confirmation.data(); }
    [[nodiscard]] QStringList summaryLines() const;

signals:
    // A chosen file was read (`loaded`: its text became the draft).
    void fileRead(const QString& path, bool loaded);

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildLayout();
    void stateChanged();
    void refreshControls();
    void rebuildSummary();
    void retranslate();
    void syncEditor();

    ApplyManifestState* m_state;  // child
    GenerateFactory m_generateFactory;
    QList<AIProviderConfig> m_providers;
    QPointer<ConfirmationSheet> m_confirmation;
    QImage m_backdrop;

    QLabel* m_headerIcon = nullptr;    // child
    QLabel* m_title = nullptr;         // child
    VisibleTextLabel* m_subtitle = nullptr; // child
    KitButton* m_chooseFile = nullptr; // child
    KitButton* m_new = nullptr;        // child
    KitButton* m_generate = nullptr;   // child
    QLabel* m_hiddenNote = nullptr;    // child: a HiddenCharactersNote
    ExactTextEdit* m_editor = nullptr; // child
    QScrollArea* m_summary = nullptr;  // child
    QWidget* m_summaryBody = nullptr;  // child of the scroll area
    QVBoxLayout* m_summaryRows = nullptr;
    QLabel* m_hint = nullptr;          // child
    KitButton* m_cancel = nullptr;     // child
    KitButton* m_apply = nullptr;      // child
    FormIconButton* m_close = nullptr; // child
    bool m_summaryBuilt = false;
    bool m_shownOnce = false;
};

} // namespace tolvik
