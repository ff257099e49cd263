// ConfirmationSheet: the question asked before a destructive action, as a sheet of the
// window: a title, an optional message, and two buttons, Cancel and the confirming one
// (red). Title and message quote names from the cluster: they show as VisibleTextLabel
// shows a text, every character in the order written, the marks in their own colour. It is presented on the window's SheetHost over a dimmed backdrop, a child of the
// window rather than a window of its own.
//
// Escape (or the host's dismissal) answers Cancel; Return presses the default button,
// Cancel unless told otherwise. The sheet answers once, by finished(confirmed) (after
// confirmed() when so), and then leaves the host, which deletes it. It also leaves,
// answering Cancel, when the widget it was presented over goes away.
//
//   auto* ask = new ConfirmationSheet(l10n("Delete %@?", name), l10n("There is no undo."), l10n("Delete"));
//   connect(ask, &ConfirmationSheet::confirmed, this, [this] { deleteIt(); });
//   ask->present(this);
#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvik {

class KitButton;
class VisibleTextLabel;
class SheetHost;

class ConfirmationSheet final : public QWidget {
    Q_OBJECT
public:
    ConfirmationSheet(const QString& title, const QString& message, const QString& confirmLabel,
                      QWidget* parent = nullptr);

    // Shows the sheet on the sheet host of `over`'s window; a window without a host gets one.
    void present(QWidget* over);
    // Answers Cancel and leaves, as the Cancel button does.
    void cancel();
    // Answers as the confirming button does.
    void confirm();

    void setConfirmIsDefault(bool on);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] KitButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] KitButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] KitButton* defaultButton() const { return m_confirmIsDefault ? m_confirm : m_cancel; }
    [[nodiscard]] bool isAnswered() const { return m_answered; }

    static constexpr int sheetWidth = 380;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void confirmed();
    void finished(bool confirmed);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void answer(bool yes);

    VisibleTextLabel* m_title;   // child
    VisibleTextLabel* m_message; // child
    KitButton* m_cancel;    // child
    KitButton* m_confirm;   // child
    QPointer<SheetHost> m_host;
    bool m_confirmIsDefault = false;
    bool m_answered = false;
};

} // namespace tolvik
