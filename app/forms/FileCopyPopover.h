// FileCopyPopover: copies one file out of the shown pod's container, or one local file
// into it (the pod's default container; the object without a namespace is in "default").
//
// Download: the path typed (trimmed of spaces and tabs) closes the popover and asks for a
// local file through the desktop's save chooser, suggesting the path's last component;
// the bytes are then read from the container and written to that file atomically, off the
// main thread, ending in "Saved <local name> · <size>" or the error's text. Upload: a
// local file chosen through the open chooser (the popover steps aside while the chooser is
// up and comes back after it, whatever the user did) fills an empty
// destination with "/tmp/<name>"; the upload closes the popover, reads the file off the
// main thread and writes it into the container, ending in "Uploaded <name> → <path>" or
// the error's text. The destination field holds the path exactly; while it holds characters
// the field would hide or turn around (visibleText()'s marks, right-to-left letters), the
// path also shows below it in the order written, marked, with the count of its hidden
// characters. Transfers run in tasks of their own: closing the popover or the pane
// does not stop them. The typed paths and the chosen file live in FileCopyFields, which
// the pane keeps for as long as it lives and hands to every popover it opens.
//
//   auto* pop = new FileCopyPopover(session, pod, toasts, paneFileFields, pane);
//   pop->showBelow(filesButton);
#pragma once

#include "app/forms/FileCopyLogic.h"
#include "kube/core/model/K8sObject.h"
#include "ui-kit/Sheet.h"

#include <QPointer>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tolvik {

class ClusterSession;
class FormIconButton;
class KitButton;
class ToastCenter;
class VisibleTextLabel;

class FileCopyPopover final : public Popover {
    Q_OBJECT
public:
    FileCopyPopover(ClusterSession& session, K8sObject pod, ToastCenter& toasts, std::shared_ptr<FileCopyFields> fields,
                    QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* downloadField() const { return m_downloadPath; }
    [[nodiscard]] QAbstractButton* downloadButton() const;
    [[nodiscard]] KitButton* chooseButton() const { return m_choose; }
    [[nodiscard]] QWidget* uploadRow() const { return m_uploadRow; }
    [[nodiscard]] QLineEdit* uploadField() const { return m_uploadDest; }
    // The destination shown with its hidden characters marked, and their count; shown while
    // the destination holds such characters.
    [[nodiscard]] VisibleTextLabel* uploadShownDestination() const { return m_uploadShown; }
    [[nodiscard]] QLabel* uploadHiddenNote() const { return m_uploadNote; }
    [[nodiscard]] QAbstractButton* uploadButton() const;

    // The buttons' actions.
    void downloadFile();
    void chooseUploadSource();
    void uploadFile();

protected:
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retranslate();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    K8sObject m_pod;
    std::shared_ptr<FileCopyFields> m_fields;
    QPointer<QWidget> m_host;  // the choosers' parent: the popover itself goes when it closes

    QLabel* m_downloadHeading;      // child
    QLineEdit* m_downloadPath;      // child
    FormIconButton* m_download;     // child
    QLabel* m_uploadHeading;        // child
    KitButton* m_choose;            // child
    QWidget* m_uploadRow;           // child
    QLineEdit* m_uploadDest;        // child: the destination, exactly
    VisibleTextLabel* m_uploadShown; // child: the destination, marked
    QLabel* m_uploadNote;           // child: the count of its hidden characters
    FormIconButton* m_upload;       // child
};

} // namespace tolvik
