// Container file copy over exec: one shell command per attempt, an echoed byte count to
// check, and up to three attempts after transport failures.
//
// Only a POSIX shell, wc, cat and head are needed in the image. The path is single-quoted
// so the shell takes it literally, whatever it holds.
//
//   QByteArray bytes = co_await readFileWith(runner, "/etc/hosts");
//   co_await writeFileWith(runner, "/tmp/upload.bin", data);
//
// A runner runs one command (argument array) with optional standard input and returns
// its ExecResult; the API client passes one bound to a pod and container.
#pragma once

#include "kube/client/ChannelExec.h"

#include "base/TolvikError.h"

#include <chrono>
#include <functional>

namespace tolvik {

// The command ran in the container and reported a failure; the text is the shell's
// message. Never retried.
class FileCopyError final : public TolvikError {
public:
    enum class Kind { Remote };
    static FileCopyError remote(std::string text) { return FileCopyError(std::move(text)); }
    [[nodiscard]] Kind kind() const { return Kind::Remote; }

private:
    explicit FileCopyError(std::string text) : TolvikError(std::move(text)) {}
};

using ExecRunner = std::function<QCoro::Task<ExecResult>(QStringList command, std::optional<QByteArray> input)>;
// The pause between attempts. It is not cancellable: a cancelled caller still makes the
// next attempt.
using RetryPause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// The default pause: a timer that ignores cancellation.
[[nodiscard]] RetryPause realPause();

namespace filecopy {
inline constexpr int kMaxAttempts = 3;
inline constexpr std::chrono::milliseconds kPauseStep{400};

// 'path' with every ' replaced by '\'' (close, escaped quote, reopen).
[[nodiscard]] QString shellQuoted(const QString& path);
// "/bin/sh", "-c", "wc -c < Q; cat -- Q"
[[nodiscard]] QStringList downloadCommand(const QString& path);
// "/bin/sh", "-c", "head -c N > Q; wc -c < Q"
[[nodiscard]] QStringList uploadCommand(const QString& path, qint64 size);

// Checks one download attempt's result and returns the file's bytes.
// Throws FileCopyError or SocketError::closed (retried).
[[nodiscard]] QByteArray downloadedBytes(const ExecResult& result);
// Checks one upload attempt's result for `size` bytes. Throws FileCopyError or
// SocketError::failed (retried).
void checkUpload(const ExecResult& result, qint64 size);
} // namespace filecopy

QCoro::Task<QByteArray> readFileWith(ExecRunner run, QString path, RetryPause pause = realPause());
QCoro::Task<void> writeFileWith(ExecRunner run, QString path, QByteArray data, RetryPause pause = realPause());

// The API client's file copy: every attempt runs execRaw on a new socket of `open` in the
// given pod and container.
QCoro::Task<QByteArray> readFile(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                                 QString path);
QCoro::Task<void> writeFile(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                            QString path, QByteArray data);

} // namespace tolvik
