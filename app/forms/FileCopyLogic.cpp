/*
 * Works out copy paths and moves whole local files on the thread pool, where a thrown
 * LocalFileError reaches whoever awaits the job.
 */
#include "app/forms/FileCopyLogic.h"

#include "infra/Blanks.h"
#include "kube/client/PoolJob.h"

#include <QFile>
#include <QSaveFile>

namespace tolvik::FileCopyRules {

QString trimmed(const QString& text) {
    return trimBlanks(text);
}

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == u'/') --end;
    // For /var/log/ end is 8 and slash 4, so mid(5, 3) gives log; without a slash the index is -1
    // and the text starts at 0.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString destinationAfterChoosing(const QString& currentDest, const QString& chosenFile) {
    if (!currentDest.isEmpty()) return currentDest;
    return QStringLiteral("/tmp/") + lastPathComponent(chosenFile);
}

QCoro::Task<QByteArray> readLocalFile(QString path) {
    auto job = PoolJob<QByteArray>::start([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw LocalFileError(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        // readAll() reports no failure itself and may return only a part, so the error is checked
        // afterwards.
        if (file.error() != QFileDevice::NoError) throw LocalFileError(file.errorString().toStdString());
        return bytes;
    });
    co_return co_await job.result();
}

QCoro::Task<void> writeLocalFile(QString path, QByteArray data) {
    auto job = PoolJob<bool>::start([path, data] {
        QSaveFile file(path);
        // Nothing reaches the target before commit(); leaving earlier drops the temporary file.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            throw LocalFileError(file.errorString().toStdString());
        }
        return true;
    });
    co_await job.result();
}

} // namespace tolvik::FileCopyRules
