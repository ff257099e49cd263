// ProjectFile: the AI assistant's file edits inside the user's project folder, and the
// reading of a file's current text for the approval preview.
//
// Plain functions over the file system; nothing is kept. A path from the AI tool is
// joined under the folder (a leading "/" still lands under it) and standardised
// lexically; it must then lie inside the folder both as text and on the disk: the
// canonical path of its deepest existing ancestor (symbolic links resolved) must lie
// inside the folder's canonical path, and a symbolic link at the target itself is refused.
// Nothing outside the folder is ever created, written or read.
//
// Every outcome of a write is a text for the AI tool; nothing throws.
//
//   QString outcome = writeProjectFile("k8s/deploy.yaml", yaml, "/home/me/app");
//   // "File written successfully: k8s/deploy.yaml"
#pragma once

#include <QString>

#include <optional>

namespace tolvik {

// Writes `content` as UTF-8, atomically, at `path` under `folder`, creating missing
// parent folders first. Returns "File written successfully: <path>",
// "Denied: path escapes the project folder." or "Failed to write <path>: <reason>".
// Blocking file-system work: callers off the interface thread.
[[nodiscard]] QString writeProjectFile(const QString& path, const QString& content, const QString& folder);

// What the approval preview knows of the file that an edit would replace.
struct ProjectFilePreview {
    QString text;                        // the current text; "" when there is none to show
    std::optional<qint64> existingSize;  // a regular file is there: its size in bytes
    bool tooLarge = false;               // ... larger than the bound: its text is not read
    friend bool operator==(const ProjectFilePreview&, const ProjectFilePreview&) = default;
};

// The file at `path` under `folder` for the approval preview. A regular file inside the
// folder gives its size; its text is read whole when it holds at most `byteLimit` bytes of
// valid UTF-8 (a larger one is marked too large). Anything else (missing, a folder, a FIFO
// or device, outside) gives neither. Opening never blocks on a FIFO. Blocking file-system
// work: callers off the interface thread.
inline constexpr qint64 previewByteLimit = 16 * 1024 * 1024; // the line diff handles this much
[[nodiscard]] ProjectFilePreview readProjectFilePreview(const QString& path, const QString& folder,
                                                        qint64 byteLimit = previewByteLimit);

namespace detail {
// `path` with "." and empty segments removed, each ".." removing the segment before it
// (none above the root) and no trailing "/"; absolute in, absolute out.
[[nodiscard]] QString standardizedPath(const QString& path);
// `relative` joined under `folder` as one relative component, standardised.
[[nodiscard]] QString joinUnder(const QString& folder, const QString& relative);
// `path` equals `folder` or lies below it, compared as text (both standardised).
[[nodiscard]] bool isInsideFolder(const QString& path, const QString& folder);
// The canonical path of the deepest existing ancestor of `path` (a dangling symbolic link
// counts as existing) with the rest of `path` appended; none when that ancestor cannot be
// resolved (a dangling or looping link).
[[nodiscard]] std::optional<QString> canonicalThroughExisting(const QString& path);
// The absolute `path` as the kernel walks it: each existing component canonical, its links
// followed, and a ".." after a link going up from the link's target; from the first missing
// component on, the rest appended as written (nothing there can be reached). None when an
// existing component cannot be resolved (a dangling or looping link, no search access).
[[nodiscard]] std::optional<QString> physicalPath(const QString& path);
} // namespace detail

} // namespace tolvik
