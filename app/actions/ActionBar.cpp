/*
 * Shows a row of icon buttons for the current controls, followed by a divider and a close button.
 * setControls rebuilds the row, and presses go out through the handler and close callbacks, each
 * skipped while unset. m_controls and m_buttons run in parallel, which button and retranslate rely
 * on to match them by index.
 */
#include "app/actions/ActionBar.h"

#include "app/common/PaneControls.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>

namespace tolvik {

ActionBar::ActionBar(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_closeButton(paneIconButton(QStringLiteral("xmark"), this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 12);
    // Alpha runs from 0 to 255 here, so 31 is about 12 % white.
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,31); border: none;"));
    m_layout->addWidget(divider);
    m_layout->addWidget(m_closeButton);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    retranslate();
}

void ActionBar::setControls(std::vector<ActionControl> controls) {
    // Equal controls keep their buttons, so a repeated update does not replace one in mid-press.
    if (controls == m_controls && !m_buttons.empty()) return;
    for (KitButton* b : m_buttons) {
        // A press may change the controls from inside the pressed button's signal.
        m_layout->removeWidget(b);
        // Deletion waits for the event loop, so the old button is hidden now to keep it from
        // showing beside the new ones.
        b->hide();
        b->deleteLater();
    }
    m_buttons.clear();
    m_controls = std::move(controls);
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const ActionControl& c = m_controls[i];
        KitButton* button = paneIconButton(QString::fromUtf8(c.symbol.data(), qsizetype(c.symbol.size())), this);
        // Index i counts from the left, which keeps the controls in order and ahead of the divider
        // and close button.
        m_layout->insertWidget(int(i), button);
        connect(button, &QAbstractButton::clicked, this, [this, control = c] {
            if (m_handler) m_handler(control); // the control as drawn, even if the bar changes meanwhile
        });
        m_buttons.push_back(button);
    }
    // New buttons have no help text until this runs, and it needs m_buttons complete.
    retranslate();
}

KitButton* ActionBar::button(DetailAction action) const {
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i].action == action) return m_buttons[i];
    }
    return nullptr;
}

void ActionBar::retranslate() {
    for (std::size_t i = 0; i < m_controls.size(); ++i) setPaneIconHelp(m_buttons[i], l10n(m_controls[i].helpKey));
    setPaneIconHelp(m_closeButton, l10n("Close the detail pane"));
}

void ActionBar::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
