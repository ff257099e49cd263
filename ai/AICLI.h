// AICLI: the AI command-line tools this module can run, with how each is found,
// named, installed and given a prompt.
//
// A plain value (one of two cases); its raw value is its identity, its executable's name
// and its JSON form (a single JSON string).
//
//   PandelAI::AICLI cli = PandelAI::AICLI::codex;
//   QStringList args = cli.arguments(QStringLiteral("Explain this error")); // exec, -q, prompt
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace PandelAI {

class AICLI {
public:
    enum Value : std::uint8_t { claude, codex };

    constexpr AICLI(Value value) : m_value(value) {} // NOLINT: a tool is its value

    // The case whose raw value is exactly `raw` (case-sensitive); none for any other text.
    [[nodiscard]] static std::optional<AICLI> fromRawValue(const QString& raw);
    // claude, codex: declaration order.
    [[nodiscard]] static const std::array<AICLI, 2>& allCases();

    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }
    // The executable's name, looked up on the user's machine.
    [[nodiscard]] QString binary() const { return rawValue(); }
    // The name shown to the user.
    [[nodiscard]] QString displayName() const;
    // The command that installs the tool.
    [[nodiscard]] QString installHint() const;
    // The argument list of one prompt run; the prompt, exactly as given, is the last argument.
    [[nodiscard]] QStringList arguments(const QString& prompt) const;

    // The JSON form: the raw value as a JSON string.
    [[nodiscard]] QByteArray encode() const;
    // None unless `json` is a single JSON string that is exactly a raw value.
    [[nodiscard]] static std::optional<AICLI> decode(const QByteArray& json);

    friend constexpr bool operator==(AICLI a, AICLI b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline std::size_t qHash(AICLI cli, std::size_t seed = 0) noexcept { return seed ^ cli.value(); }

} // namespace PandelAI

template <>
struct std::hash<PandelAI::AICLI> {
    std::size_t operator()(PandelAI::AICLI cli) const noexcept { return cli.value(); }
};
