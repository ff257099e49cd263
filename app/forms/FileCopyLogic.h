// FileCopyLogic: the file copy popover's rules and its local file work, free of widgets.
//
// The paths typed into the popover are trimmed of spaces and tabs only (Unicode space
// separators and the tab; line breaks stay). The local reads and writes run on the
// thread pool and are awaited on the main thread; a download is written to a temporary
// file beside the target and renamed over it, so an existing file is either replaced
// whole or left as it was.
//
//   QString remote = FileCopyRules::trimmed(field->text());
//   co_await FileCopyRules::writeLocalFile(path, bytes);      // throws LocalFileError
#pragma once

#include "base/TolvikError.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tolvik {

// What the popover keeps between its openings, for as long as the detail pane lives:
// the pane owns one and hands it to every popover it opens.
struct FileCopyFields {
    QString downloadPath;                // the path in the container, as typed
    std::optional<QString> uploadSource; // the local file chosen for upload
    QString uploadDest;                  // the destination in the container, as typed
};

// A local file that could not be read or written; the text is the system's reason.
class LocalFileError final : public TolvikError {
public:
    using TolvikError::TolvikError;
};

namespace FileCopyRules {

// Leading and trailing spaces and tabs removed (not line breaks).
[[nodiscard]] QString trimmed(const QString& text);
// The part after the last slash, trailing slashes ignored (/var/log/app.log/ gives app.log).
[[nodiscard]] QString lastPathComponent(const QString& path);
// Whether a path field's text gives a path to use.
[[nodiscard]] inline bool isUsablePath(const QString& text) { return !trimmed(text).isEmpty(); }
// The destination after a file was chosen: "/tmp/<name>" while the field is empty (not
// one character typed), else the field as it is.
[[nodiscard]] QString destinationAfterChoosing(const QString& currentDest, const QString& chosenFile);

// The whole file; LocalFileError when it cannot be read.
[[nodiscard]] QCoro::Task<QByteArray> readLocalFile(QString path);
// Replaces the file atomically; LocalFileError when it cannot be written.
[[nodiscard]] QCoro::Task<void> writeLocalFile(QString path, QByteArray data);

} // namespace FileCopyRules

} // namespace tolvik
