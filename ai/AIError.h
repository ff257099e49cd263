// AIError: why a prompt run of the AI-tools module failed, in words for the user.
//
// Thrown by AIProvider; description() (and errorDescription()) is the English text the
// user sees. These texts are never localised.
//
//   try { co_await provider.run(prompt); }
//   catch (const PandelAI::AIError& e) { show(e.description()); } // "No AI provider configured."
#pragma once

#include "ai/AICLI.h"
#include "base/TolvikError.h"

#include <QString>

#include <optional>

namespace PandelAI {

class AIError : public tolvik::TolvikError {
public:
    enum class Kind : std::uint8_t { notFound, failed, noProvider, emptyInput };

    // "<display name> not found on your PATH."
    [[nodiscard]] static AIError notFound(AICLI cli);
    // "AI CLI failed: " and the message's first 200 characters, trimmed of blanks and line
    // breaks, or "no output" when nothing remains.
    [[nodiscard]] static AIError failed(QString message);
    // "No AI provider configured."
    [[nodiscard]] static AIError noProvider();
    // "Nothing to send to the AI."
    [[nodiscard]] static AIError emptyInput();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The tool of notFound; none for the other kinds.
    [[nodiscard]] std::optional<AICLI> cli() const { return m_cli; }
    // The tool's message of failed, uncut; empty for the other kinds.
    [[nodiscard]] const QString& message() const { return m_message; }

    // The user-facing text; present for every kind.
    [[nodiscard]] std::optional<QString> errorDescription() const;

private:
    AIError(Kind kind, std::optional<AICLI> cli, QString message);

    Kind m_kind;
    std::optional<AICLI> m_cli;
    QString m_message;
};

} // namespace PandelAI
