/*
 * Puts a terminal view and its session together in a widget without margins. The constructor sets
 * colours and font before it connects, since connecting writes a line into the view at once; focus
 * given to the pane goes to the view. The destructor disconnects while both children still exist,
 * as QWidget deletes them only afterwards.
 */
#include "app/terminal/TerminalPane.h"

#include "app/terminal/TerminalView.h"
#include "ui-kit/KitStyle.h"

#include <QVBoxLayout>

namespace tolvik {

QColor TerminalPane::backgroundColor() { return QColor::fromRgbF(0.05f, 0.045f, 0.085f); }

QColor TerminalPane::foregroundColor() { return QColor::fromRgbF(1, 1, 1, 0.92f); }

TerminalPane::TerminalPane(std::shared_ptr<K8sClient> client, K8sObject pod, std::optional<QString> container,
                           TerminalMode mode, QWidget* parent)
    : QWidget(parent), m_terminal(new TerminalView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_terminal);
    m_terminal->setDefaultColors(foregroundColor(), backgroundColor());
    m_terminal->setTerminalFont(KitFonts::system(12, QFont::Normal, FontDesign::monospaced));
    setFocusProxy(m_terminal);
    m_session = new TerminalSession(std::move(client), std::move(pod), std::move(container), mode, m_terminal, this);
    m_session->connect();
}

TerminalPane::~TerminalPane() { m_session->disconnect(); }

} // namespace tolvik
