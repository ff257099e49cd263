/*
 * Derives the container to show, the pane identity and the translated mode labels from the stored
 * choices.
 */
#include "app/terminal/ExecTabState.h"

#include "ui-kit/L10nText.h"

namespace tolvik {

ExecTabState::ExecTabState(QStringList containerNames) : m_names(std::move(containerNames)) {}

std::optional<QString> ExecTabState::currentContainer() const {
    if (m_container) return m_container;
    if (!m_names.isEmpty()) return m_names.first();
    return std::nullopt;
}

// Uses the explicit choice rather than currentContainer, so a default container leaves the first
// part empty.
QString ExecTabState::paneIdentity() const {
    return m_container.value_or(QString()) + QLatin1Char('-') + rawValue(m_mode) + QLatin1Char('-') +
           m_token.toString(QUuid::WithoutBraces);
}

QString ExecTabState::menuTitle(TerminalMode mode) {
    return mode == TerminalMode::shell ? l10n("Shell (/bin/sh)") : l10n("Attach (main process)");
}

QString ExecTabState::toolbarLabel(TerminalMode mode) {
    return mode == TerminalMode::shell ? l10n("/bin/sh · tty") : l10n("attach · pid 1");
}

} // namespace tolvik
