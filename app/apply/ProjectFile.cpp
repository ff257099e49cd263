#include "app/apply/ProjectFile.h"

#include "infra/StrictUtf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

const QString deniedText = QStringLiteral("Denied: path escapes the project folder.");

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

bool lexists(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

bool isSymLink(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString parentOf(const QString& standardized) {
    const qsizetype slash = standardized.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : standardized.left(slash);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// mkdir -p for a standardised path; the reason of the first failure, or none.
std::optional<QString> makeFolders(const QString& folder) {
    QStringList missing;
    QString existing = folder;
    while (!lexists(existing)) {
        missing.prepend(existing);
        existing = parentOf(existing);
    }
    struct stat info {};
    if (::stat(encoded(existing).constData(), &info) != 0) return errnoText(errno);
    if (!S_ISDIR(info.st_mode)) return errnoText(ENOTDIR);
    for (const QString& path : missing) {
        if (::mkdir(encoded(path).constData(), 0777) != 0 && errno != EEXIST) return errnoText(errno);
        if (::stat(encoded(path).constData(), &info) != 0) return errnoText(errno);
        if (!S_ISDIR(info.st_mode)) return errnoText(ENOTDIR);
    }
    return std::nullopt;
}

// The standardised target when it lies inside the folder as text and on the disk.
std::optional<QString> containedTarget(const QString& path, const QString& folder) {
    const QString folderPath = detail::standardizedPath(QFileInfo(folder).absoluteFilePath());
    const QString target = detail::joinUnder(folderPath, path);
    if (!detail::isInsideFolder(target, folderPath)) return std::nullopt;
    const auto realFolder = detail::canonicalThroughExisting(folderPath);
    const auto realTarget = detail::canonicalThroughExisting(target);
    if (!realFolder || !realTarget || !detail::isInsideFolder(*realTarget, *realFolder)) return std::nullopt;
    // A link at the target could point anywhere, now or by the time it is written.
    if (target != folderPath && isSymLink(target)) return std::nullopt;
    return target;
}

} // namespace

QString detail::standardizedPath(const QString& path) {
    QStringList kept;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

QString detail::joinUnder(const QString& folder, const QString& relative) {
    return standardizedPath(folder + QLatin1Char('/') + relative);
}

bool detail::isInsideFolder(const QString& path, const QString& folder) {
    if (folder.endsWith(QLatin1Char('/'))) return path.startsWith(folder);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

std::optional<QString> detail::canonicalThroughExisting(const QString& path) {
    QString existing = standardizedPath(path);
    QStringList rest;
    while (!lexists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    char resolved[PATH_MAX];
    if (::realpath(encoded(existing).constData(), resolved) == nullptr) return std::nullopt;
    QString canonical = QFile::decodeName(resolved);
    for (const QString& segment : rest) {
        if (!canonical.endsWith(QLatin1Char('/'))) canonical += QLatin1Char('/');
        canonical += segment;
    }
    return canonical;
}

std::optional<QString> detail::physicalPath(const QString& path) {
    QString current = QStringLiteral("/");
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i] == QLatin1String(".")) continue;
        const QString candidate = (current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/')) + segments[i];
        if (!lexists(candidate)) {
            QStringList rest = segments.mid(i);
            rest.prepend(current == QLatin1String("/") ? QString() : current);
            return rest.join(QLatin1Char('/'));
        }
        char resolved[PATH_MAX];
        if (::realpath(encoded(candidate).constData(), resolved) == nullptr) return std::nullopt;
        current = QFile::decodeName(resolved);
    }
    return current;
}

QString writeProjectFile(const QString& path, const QString& content, const QString& folder) {
    const auto target = containedTarget(path, folder);
    if (!target) return deniedText;
    const QString failed = QLatin1String("Failed to write ") + path + QLatin1String(": ");
    if (const auto reason = makeFolders(parentOf(*target))) return failed + *reason;

    QFileInfo existing(*target);
    if (existing.isDir()) return failed + errnoText(EISDIR);
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly)) return failed + file.errorString();
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed + reason;
    }
    if (!file.commit()) return failed + file.errorString();
    return QLatin1String("File written successfully: ") + path;
}

ProjectFilePreview readProjectFilePreview(const QString& path, const QString& folder, qint64 byteLimit) {
    const QString folderPath = detail::standardizedPath(QFileInfo(folder).absoluteFilePath());
    const QString target = detail::joinUnder(folderPath, path);
    char resolvedFolder[PATH_MAX];
    char resolvedTarget[PATH_MAX];
    if (::realpath(encoded(folderPath).constData(), resolvedFolder) == nullptr) return {};
    if (::realpath(encoded(target).constData(), resolvedTarget) == nullptr) return {};
    if (!detail::isInsideFolder(QFile::decodeName(resolvedTarget), QFile::decodeName(resolvedFolder))) return {};

    // Non-blocking so that a FIFO swapped in after the checks cannot hold the open.
    const int fd = ::open(resolvedTarget, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    ProjectFilePreview preview;
    struct stat info {};
    if (fd < 0) {
        // Unreadable, but there: the sheet still names the file it replaces (a link swapped
        // in meanwhile is not followed, as the open does not follow it).
        if (::lstat(resolvedTarget, &info) == 0 && S_ISREG(info.st_mode)) preview.existingSize = info.st_size;
        return preview;
    }
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        preview.existingSize = info.st_size;
        QByteArray bytes;
        bool failed = false;
        // Up to one byte past the bound, in pieces: a file that grows meanwhile is still caught.
        constexpr qint64 piece = 64 * 1024;
        while (!failed && info.st_size <= byteLimit && bytes.size() <= byteLimit) {
            const qsizetype at = bytes.size();
            bytes.resize(at + qsizetype(std::min(piece, byteLimit + 1 - at)));
            const ssize_t n = ::read(fd, bytes.data() + at, size_t(bytes.size() - at));
            const int error = errno;
            bytes.truncate(at + std::max<ssize_t>(n, 0));
            if (n < 0 && error == EINTR) continue;
            failed = n < 0;
            if (n <= 0) break;
        }
        if (info.st_size > byteLimit || bytes.size() > byteLimit) {
            // Too large to show, but there: the sheet says what it replaces.
            preview.tooLarge = true;
            if (::fstat(fd, &info) == 0) preview.existingSize = std::max<qint64>(info.st_size, bytes.size());
        } else if (!failed) {
            preview.existingSize = bytes.size(); // as read, should it have changed meanwhile
            preview.text = decodeStrictUtf8(bytes).value_or(QString());
        }
    }
    ::close(fd);
    return preview;
}

} // namespace tolvik
