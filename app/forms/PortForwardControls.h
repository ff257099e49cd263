// PortForwardControls: the forward popover of the detail pane and the chips of the
// object's running forwards.
//
// PortForwardPopover forwards a port of the shown pod (one row per declared container
// port, ascending, plus a row of free port fields starting at the first declared port),
// or of the shown Service (one row per Service port, through a ready pod behind it, when
// the session's selected kind is services). A start that passes the port checks closes
// the popover, then asks the session; the outcome is one toast: "Forwarding
// localhost:<local> → <name>:<port>" only once the local port is listened on, the error's
// text otherwise (a port in use included). A Service forward runs in a task of its own.
//
// ForwardChips lists the session's running forwards that belong to the object ("localhost:
// <local> → :<remote>"), each with an open-in-browser and a stop button, and hides itself
// while there is none. Chips that do not fit one line go on to the next; a chip alone on a
// line too narrow for it keeps its local port whole and ends in "…", the whole text in its
// tooltip. Both hold the session weakly.
//
//   auto* pop = new PortForwardPopover(session, object, toasts, pane);  pop->showBelow(forwardButton);
//   header->addWidget(new ForwardChips(session, object));
#pragma once

#include "app/state/SessionTypes.h"
#include "kube/core/model/K8sObject.h"
#include "ui-kit/Sheet.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace tolvik {

class ClusterSession;
class FormIconButton;
class ToastCenter;
class VisibleTextLabel;

// One row of the popover: a caption (a port, or a Service port's name and number, every
// character shown), the local port field (starting at `defaultLocal`) and a start button
// that reports a valid local port, and ignores anything else.
class ForwardRow final : public QWidget {
    Q_OBJECT
public:
    ForwardRow(const QString& label, std::int64_t defaultLocal, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* localField() const { return m_local; }
    [[nodiscard]] QString label() const;
    // The start button's action.
    void startIfValid();

signals:
    void startRequested(int localPort);

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    VisibleTextLabel* m_label; // child
    QLineEdit* m_local;       // child
    FormIconButton* m_start;  // child
};

class PortForwardPopover final : public Popover {
    Q_OBJECT
public:
    PortForwardPopover(ClusterSession& session, K8sObject object, ToastCenter& toasts, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<ForwardRow*>& rows() const { return m_rows; }
    [[nodiscard]] QLineEdit* remoteField() const { return m_remote; }  // manual row; none for a Service
    [[nodiscard]] QLineEdit* localField() const { return m_localManual; }
    [[nodiscard]] bool isServiceForm() const { return m_service; }
    [[nodiscard]] QLabel* emptyLabel() const { return m_empty; }

    // The actions of the rows and of the manual row.
    void startPodForward(std::int64_t remotePort, std::int64_t localPort);
    void startServiceForward(const ServicePort& port, std::int64_t localPort);
    void startManualForward();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    K8sObject m_object;
    bool m_service = false;
    std::vector<ForwardRow*> m_rows;      // children
    QLabel* m_empty = nullptr;            // child: a Service without ports
    QLineEdit* m_remote = nullptr;        // child
    QLineEdit* m_localManual = nullptr;   // child
};

class ForwardChips final : public QWidget {
    Q_OBJECT
public:
    ForwardChips(ClusterSession& session, K8sObject object, QWidget* parent = nullptr);

    // The object shown changed (a watch update, or another object).
    void setObject(K8sObject object);
    // The records shown, in the session's order.
    [[nodiscard]] const QList<ActiveForward>& shown() const { return m_shown; }
    [[nodiscard]] QWidget* chip(int index) const;
    // The ports as chip `index` shows them at its width.
    [[nodiscard]] QString chipText(int index) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static constexpr int kSpacing = 6;
    void rebuild();
    // Lays the chips out in lines of `width` (placing them when `move`); the height taken.
    qreal place(int width, bool move) const;

    QPointer<ClusterSession> m_session;
    K8sObject m_object;
    QList<ActiveForward> m_shown;
    std::vector<QWidget*> m_chips;  // children
};

} // namespace tolvik
