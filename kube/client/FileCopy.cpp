#include "kube/client/FileCopy.h"

#include "infra/Blanks.h"
#include "infra/async/Await.h"

#include <QTextBoundaryFinder>

#include <charconv>

namespace tolvik {

namespace {

using SocketError = ChannelSocket::SocketError;

// A decimal integer with an optional sign that fits 64 bits.
std::optional<qint64> parseInteger(const QString& text) {
    const QByteArray ascii = text.toUtf8();
    const char* first = ascii.constData();
    const char* last = first + ascii.size();
    const bool plus = first != last && *first == '+';
    if (plus) ++first;
    if (first == last || (plus && *first == '-')) return std::nullopt; // "+", "+-1"
    qint64 value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// The failure rule shared by both directions: a failed command throws its trimmed stderr,
// or the status message when stderr is empty.
void throwIfFailed(const ExecResult& result) {
    if (!result.failure()) return;
    const QString shellMessage = QString::fromUtf8(result.standardError()).trimmed();
    throw FileCopyError::remote((shellMessage.isEmpty() ? *result.failure() : shellMessage).toStdString());
}

// Splits at every kind of line break and keeps the non-empty, space-trimmed pieces.
QStringList outputLines(const QString& text) {
    QStringList lines;
    QString piece;
    auto flush = [&] {
        const QString trimmed = trimBlanks(piece);
        if (!trimmed.isEmpty()) lines.push_back(trimmed);
        piece.clear();
    };
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029) {
            flush(); // "\r\n" leaves an empty piece in between, which is dropped
        } else {
            piece.append(c);
        }
    }
    flush();
    return lines;
}

QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

using Attempt = std::function<QCoro::Task<QByteArray>()>;

QCoro::Task<QByteArray> withRetries(Attempt attempt, RetryPause pause) {
    for (int made = 1;; ++made) {
        try {
            co_return co_await attempt();
        } catch (const SocketError&) {
            if (made >= filecopy::kMaxAttempts) throw;
        }
        co_await pause(filecopy::kPauseStep * made);
    }
}

ExecRunner runnerIn(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container) {
    return [open = std::move(open), pod = std::move(pod), namespaceName = std::move(namespaceName),
            container = std::move(container)](QStringList command, std::optional<QByteArray> input) {
        return execRaw(open, pod, namespaceName, container, std::move(command), std::move(input));
    };
}

} // namespace

RetryPause realPause() {
    return [](std::chrono::milliseconds duration) -> QCoro::Task<void> {
        // A token that is never cancelled: the pause runs its course whatever the caller does.
        co_await sleepFor(duration, CancelToken());
    };
}

namespace filecopy {

QString shellQuoted(const QString& path) {
    QString escaped = path;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QStringList downloadCommand(const QString& path) {
    const QString q = shellQuoted(path);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("wc -c < ") + q + QStringLiteral("; cat -- ") + q};
}

QStringList uploadCommand(const QString& path, qint64 size) {
    const QString q = shellQuoted(path);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("head -c ") + QString::number(size) + QStringLiteral(" > ") + q + QStringLiteral("; wc -c < ") + q};
}

QByteArray downloadedBytes(const ExecResult& result) {
    throwIfFailed(result);
    const QByteArray& out = result.standardOutput();
    const qsizetype newline = out.indexOf('\n');
    if (newline < 0) throw SocketError::closed("Connection lost mid-download.");
    const auto announced = parseInteger(trimBlanks(QString::fromUtf8(out.left(newline))));
    if (!announced) throw SocketError::closed("Connection lost mid-download.");
    QByteArray content = out.mid(newline + 1);
    if (content.size() != *announced) {
        throw SocketError::closed("Truncated download: " + std::to_string(content.size()) + " of " +
                                  std::to_string(*announced) + " bytes.");
    }
    return content;
}

void checkUpload(const ExecResult& result, qint64 size) {
    throwIfFailed(result);
    const QString output = QString::fromUtf8(result.standardOutput());
    const QStringList lines = outputLines(output);
    if (lines.size() == 1) {
        if (const auto echoed = parseInteger(lines.front())) {
            if (*echoed == size) return;
            throw SocketError::failed("short write: " + std::to_string(*echoed) + " of " + std::to_string(size) + " bytes");
        }
    }
    const QString before = lines.isEmpty() ? QString() : QStringList(lines.mid(0, lines.size() - 1)).join(QLatin1Char(' '));
    if (!before.isEmpty()) throw SocketError::failed("write failed: " + before.toStdString());
    throw SocketError::failed("write returned unexpected output: " + firstCharacters(output, 120).toStdString());
}

} // namespace filecopy

QCoro::Task<QByteArray> readFileWith(ExecRunner run, QString path, RetryPause pause) {
    Attempt attempt = [run, path]() -> QCoro::Task<QByteArray> {
        const QStringList command = filecopy::downloadCommand(path);
        const ExecResult result = co_await run(command, std::nullopt);
        co_return filecopy::downloadedBytes(result);
    };
    co_return co_await withRetries(attempt, pause);
}

QCoro::Task<void> writeFileWith(ExecRunner run, QString path, QByteArray data, RetryPause pause) {
    Attempt attempt = [run, path, data]() -> QCoro::Task<QByteArray> {
        const QStringList command = filecopy::uploadCommand(path, data.size());
        const ExecResult result = co_await run(command, data);
        filecopy::checkUpload(result, data.size());
        co_return QByteArray();
    };
    co_await withRetries(attempt, pause);
}

QCoro::Task<QByteArray> readFile(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                                 QString path) {
    // Named first: g++ 12 destroys a temporary inside a co_await expression twice.
    ExecRunner run = runnerIn(std::move(open), std::move(pod), std::move(namespaceName), std::move(container));
    co_return co_await readFileWith(run, std::move(path));
}

QCoro::Task<void> writeFile(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                            QString path, QByteArray data) {
    ExecRunner run = runnerIn(std::move(open), std::move(pod), std::move(namespaceName), std::move(container));
    co_await writeFileWith(run, std::move(path), std::move(data));
}

} // namespace tolvik
