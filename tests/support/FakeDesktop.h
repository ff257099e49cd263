// FakeDesktop: desktop services that record what the views ask for, for one test.
//
// Put in effect by constructing it (it holds an Override). Clipboard text is kept here;
// opened URLs are recorded; file choosers answer from `nextPath` (empty: the user
// cancels) synchronously, and record the title and suggested name they were asked with.
#pragma once

#include "ui-kit/Desktop.h"

#include <QStringList>

#include <optional>

namespace tolvik::test {

class FakeDesktop final : public DesktopServices {
public:
    FakeDesktop() : m_override(*this) {}

    void setClipboardText(const QString& text) override { clipboard = text; }
    [[nodiscard]] QString clipboardText() const override { return clipboard; }
    bool openUrl(const QUrl& url) override {
        openedUrls.append(url);
        return opens;
    }
    void chooseOpenFile(QWidget*, const QString& title, const QString&, PathHandler done,
                        std::function<void()> closed) override {
        answer(title, QString(), std::move(done));
        if (closed) closed();
    }
    void chooseSaveFile(QWidget*, const QString& title, const QString& suggestedName, PathHandler done) override {
        answer(title, suggestedName, std::move(done));
    }
    void chooseDirectory(QWidget*, const QString& title, PathHandler done) override {
        answer(title, QString(), std::move(done));
    }

    QString clipboard;
    QList<QUrl> openedUrls;
    bool opens = true;
    QString nextPath;          // the next chooser's answer; empty cancels
    QStringList chooserTitles;  // every chooser opened, in order
    QStringList suggestedNames;

private:
    void answer(const QString& title, const QString& suggested, PathHandler done) {
        chooserTitles.append(title);
        suggestedNames.append(suggested);
        if (!nextPath.isEmpty() && done) done(nextPath);
    }

    Override m_override;
};

} // namespace tolvik::test
