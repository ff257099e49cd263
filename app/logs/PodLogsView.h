// PodLogsView: the Logs tab of a pod: the streamed log of one container in a bounded buffer,
// with a toolbar to choose the container, switch to the previous instance, filter, follow,
// ask for timestamps, copy, save and clear.
//
// Owns its one log stream (a TaskSlot): the stream starts when the view is first shown,
// restarts whenever its identity (effective container, previous instance shown, timestamps)
// changes, and is cancelled with the view. A cancelled stream changes nothing. Received
// lines go into LogLines (newest 5000 kept once 6001 arrive) and reach the log text view at
// most once per frame, and not at all while the view is hidden (a background tab): they
// are all there when it is shown again. Copy goes through DesktopServices; save asks DesktopServices for a
// path and writes the text atomically (QSaveFile) on a worker thread.
//
// The detail pane builds one per shown pod (keyed by the pod's identity) and hands newer
// versions of the same pod to setPod().
//
//   auto* logs = new PodLogsView(client, pod, parent);
//   logs->setPod(newerVersion);   // restarts only when the stream identity changes
#pragma once

#include "app/logs/FrameCoalescer.h"
#include "app/logs/LogLines.h"
#include "infra/async/TaskSlot.h"
#include "kube/core/model/K8sObject.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QMenu;

namespace tolvik {

class K8sClient;
class ElidedLabel;
class LogArea;
class LogChip;
class MenuChip;
class LogFilterField;
class LogIconButton;
class LogPlaceholder;
class LogTextView;

class PodLogsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tailLines = 200;

    PodLogsView(std::shared_ptr<K8sClient> client, K8sObject pod, QWidget* parent = nullptr);
    ~PodLogsView() override;

    // A newer version of the same pod.
    void setPod(K8sObject pod);
    [[nodiscard]] const K8sObject& pod() const { return m_pod; }

    // Derived values.
    [[nodiscard]] std::optional<QString> effectiveContainer() const;
    [[nodiscard]] bool showsPrevious() const;
    [[nodiscard]] QString streamIdentity() const;
    // "Exited <code>", then " · " and the reason when there is one.
    [[nodiscard]] static QString exitLabel(const ContainerTermination& termination);
    // <pod>-<container or "log">[-previous].log
    [[nodiscard]] QString defaultFileName() const;

    // State, as the view shows it.
    [[nodiscard]] const LogLines& buffer() const { return m_buffer; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool ended() const { return m_ended; }
    [[nodiscard]] bool following() const { return m_following; }
    [[nodiscard]] bool timestamps() const { return m_timestamps; }
    [[nodiscard]] bool previous() const { return m_previous; }
    [[nodiscard]] LogTextView* logText() const;
    [[nodiscard]] LogPlaceholder* placeholder() const;
    [[nodiscard]] bool showsLog() const;
    [[nodiscard]] QString lineCountText() const;
    [[nodiscard]] QAbstractButton* containerChip() const;
    [[nodiscard]] QMenu* containerMenu() const { return m_containerMenu; }
    [[nodiscard]] QAbstractButton* previousToggle() const;
    [[nodiscard]] QAbstractButton* followButton() const;
    // The orange exit label of the shown previous instance; empty while it is hidden.
    [[nodiscard]] QString exitLabelText() const;

    // What the toolbar does.
    void chooseContainer(const QString& name);
    void togglePrevious();
    void toggleTimestamps();
    void toggleFollowing();
    void setFilter(const QString& filter);
    void copyVisibleLines();
    void saveVisibleLines();
    void clear();
    // Hands pending lines to the log text view now (the frame's update).
    void flush() { m_frame.flush(); }

signals:
    // A save finished on its worker thread: the path and whether the file was written.
    void saveFinished(const QString& path, bool written);

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QCoro::Task<void> streamLogs(CancelToken token);
    void restartIfNeeded();
    void refresh();          // the frame's update: area, count, lines
    void updateToolbar();
    void retranslate();
    void rebuildContainerMenu();

    std::shared_ptr<K8sClient> m_client;
    K8sObject m_pod;
    LogLines m_buffer{LogLines::Match::text};
    std::optional<QString> m_container;
    bool m_following = true;
    std::optional<QString> m_error;
    bool m_ended = false;
    bool m_previous = false;
    bool m_timestamps = false;

    bool m_started = false;
    QString m_runningIdentity;
    TaskSlot m_stream;
    FrameCoalescer m_frame;

    MenuChip* m_containerChip;
    QMenu* m_containerMenu;
    LogChip* m_previousChip;
    LogFilterField* m_filter;
    ElidedLabel* m_count;
    ElidedLabel* m_exit;
    LogIconButton* m_followButton;
    LogIconButton* m_timestampsButton;
    LogIconButton* m_copyButton;
    LogIconButton* m_saveButton;
    LogIconButton* m_clearButton;
    LogArea* m_area;
};

} // namespace tolvik
