/*
 * Asks a yes-or-no question with two wrapping labels and two buttons, and reduces every way of
 * closing it to one outcome. Button clicks, Escape, Return and the loss of the widget it was
 * presented over end in answer(), where the m_answered flag lets the first outcome through and
 * drops later ones. A dismissal that starts in the host is handled in present() instead: it sets
 * the same flag and emits finished(false) itself.
 */
#include "ui-kit/ConfirmationSheet.h"

#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// The title and the message quote names: every character shows, marks in their colour.
VisibleTextLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new VisibleTextLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

ConfirmationSheet::ConfirmationSheet(const QString& title, const QString& message, const QString& confirmLabel,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ConfirmationSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(8);
    m_title = textLabel(title, KitFonts::system(14, QFont::DemiBold), QColor(255, 255, 255, 242), this);
    column->addWidget(m_title);
    m_message = textLabel(message, KitFonts::system(12), QColor(255, 255, 255, 178), this);
    // A box layout gives a hidden widget neither room nor spacing, so an empty message leaves no
    // gap.
    m_message->setVisible(!message.isEmpty());
    column->addWidget(m_message);
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new KitButton(l10n("Cancel"), std::make_shared<BorderedButtonStyle>(), this);
    m_confirm = new KitButton(confirmLabel,
                              std::make_shared<BorderedButtonStyle>(BorderedButtonStyle::Tone::destructive), this);
    for (KitButton* b : {m_cancel, m_confirm}) {
        b->setFont(KitFonts::system(12, QFont::Medium));
        b->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { answer(true); });
    setFocusProxy(m_cancel);
}

QString ConfirmationSheet::title() const { return m_title->text(); }

QString ConfirmationSheet::message() const { return m_message->text(); }

// Moves the focus proxy only: a button that already holds the focus keeps it. Return follows the
// flag as it stands when the key is pressed.
void ConfirmationSheet::setConfirmIsDefault(bool on) {
    m_confirmIsDefault = on;
    setFocusProxy(defaultButton());
}

// The width is fixed, so wrapped text can only grow downwards: the side margins of 22 leave it 380
// - 44 = 336 pixels.
QSize ConfirmationSheet::sizeHint() const {
    return {sheetWidth, layout()->hasHeightForWidth() ? layout()->heightForWidth(sheetWidth) : layout()->sizeHint().height()};
}

void ConfirmationSheet::present(QWidget* over) {
    QWidget* window = over->window();
    SheetHost* host = SheetHost::of(over);
    if (!host) host = new SheetHost(window);
    m_host = host;
    // The signal can name another sheet, hence the comparison. The flag keeps a dismissal begun by
    // answer() from emitting finished a second time.
    connect(host, &SheetHost::dismissed, this, [this](QWidget* sheet) {
        // Taken away by the host (Escape on the backdrop, or a sheet beneath it leaving).
        if (sheet == this && !m_answered) {
            m_answered = true;
            emit finished(false);
        }
    });
    // The lambda must not touch `over`, which is already being destroyed when this signal arrives.
    connect(over, &QObject::destroyed, this, [this] {
        if (!m_answered) answer(false);
    });
    host->present(this);
    defaultButton()->setFocus(Qt::OtherFocusReason);
}

void ConfirmationSheet::cancel() { answer(false); }

void ConfirmationSheet::confirm() { answer(true); }

void ConfirmationSheet::answer(bool yes) {
    if (m_answered) return;
    m_answered = true;
    // Off screen before the outcome runs: what it starts (another sheet) comes up alone.
    if (m_host && m_host->isPresenting(this)) {
        m_host->dismiss(this);
    } else {
        // Reached when no host is presenting the sheet. Deletion is deferred because the signals
        // below, and perhaps a button's click, are still running on it.
        hide();
        deleteLater();
    }
    if (yes) emit confirmed();
    emit finished(yes);
}

void ConfirmationSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // focusWidget() is null until a child has taken the focus, and isAncestorOf() is false for
    // null, so a first show picks the default button and a later one keeps the user's choice.
    if (!isAncestorOf(focusWidget())) defaultButton()->setFocus(Qt::OtherFocusReason);
}

void ConfirmationSheet::keyPressEvent(QKeyEvent* e) {
    // Enter on the number pad arrives with KeypadModifier, so it counts as plain; Ctrl+Return does
    // not.
    const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
    if (plain && e->key() == Qt::Key_Escape) {
        cancel();
        e->accept();
        return;
    }
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        defaultButton()->click();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace tolvik
