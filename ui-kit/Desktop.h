// DesktopServices: the desktop's clipboard, URL opening and file choosers behind one seam.
//
// Views never call QClipboard, QDesktopServices or QFileDialog themselves: they ask
// DesktopServices::current(), which tests replace for a scope with an Override. File
// choosers never block: the real ones open a window-modal dialog and call `done` with the
// chosen path once the user picks one, and never when the user cancels. `done` may run
// after the caller is gone: callers guard what they capture (QPointer). The real
// choosers open in the folder of the last choice made through these services (the folder
// chosen, or the one holding the file chosen) while it exists, else in the user's home;
// never in the process's working folder.
//
//   DesktopServices::current().setClipboardText(yaml);
//   DesktopServices::current().chooseSaveFile(this, title, suggestedName, [self = QPointer(this)](QString path) {
//       if (self) self->save(path);
//   });
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace tolvik {

class DesktopServices {
public:
    using PathHandler = std::function<void(const QString& path)>;

    DesktopServices() = default;
    virtual ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    virtual void setClipboardText(const QString& text);
    [[nodiscard]] virtual QString clipboardText() const;
    // Opens a URL in the user's browser (or the handler of its scheme); false when nothing
    // could open it.
    virtual bool openUrl(const QUrl& url);
    // `filter` in QFileDialog's form ("YAML (*.yaml *.yml)"), empty for every file.
    // `closed`, when set, runs once the chooser has gone, whatever the user did (after
    // `done` for a choice).
    virtual void chooseOpenFile(QWidget* parent, const QString& title, const QString& filter, PathHandler done,
                                std::function<void()> closed);
    virtual void chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName, PathHandler done);
    virtual void chooseDirectory(QWidget* parent, const QString& title, PathHandler done);

    // The services in effect: the real desktop unless an Override is alive.
    [[nodiscard]] static DesktopServices& current();

    // Puts `services` in effect for its own lifetime (tests); overrides nest.
    class Override {
    public:
        explicit Override(DesktopServices& services);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        DesktopServices* m_previous;
    };

private:
    // Where the next real chooser opens.
    [[nodiscard]] QString startFolder() const;

    // Shared with the open dialogs, which may outlive these services.
    std::shared_ptr<QString> m_lastFolder = std::make_shared<QString>();
};

} // namespace tolvik
