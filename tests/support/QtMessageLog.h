// QtMessageLog: records the Qt messages (qWarning and the like, Qt's own included) printed
// while it lives, from any thread; they are still passed on to the handler before it.
// One at a time.
//
//   test::QtMessageLog log;
//   ... run the code ...
//   EXPECT_FALSE(log.contains("QProcess: Destroyed while process"));
#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

namespace tolvik::test {

class QtMessageLog {
public:
    QtMessageLog();
    QtMessageLog(const QtMessageLog&) = delete;
    QtMessageLog& operator=(const QtMessageLog&) = delete;
    ~QtMessageLog();

    [[nodiscard]] QStringList messages() const;
    // Whether any message recorded so far contains `text`.
    [[nodiscard]] bool contains(const QString& text) const;

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tolvik::test
