// ObjectEventsView: the Events tab: the Kubernetes events of the selected object, newest
// first, one card each (a dot, orange for a warning; the reason; a "×N" badge for repeats;
// the age; the message; the reason and the message shown as the cluster wrote them, every
// character visible and in its order: VisibleTextLabel), fetched once per showing with a
// field selector on the involved object and filtered again by name (ObjectEvents). A
// shimmering placeholder shows while the request runs, the failure's description when it
// fails, "No recent events" when nothing is left.
//
// Owns its one load (a TaskSlot), started when the view is first shown and cancelled with
// the view; a cancelled load changes nothing. There is no watch and no refresh.
//
//   auto* events = new ObjectEventsView(client, pod, parent);
#pragma once

#include "infra/async/TaskSlot.h"
#include "kube/core/model/K8sObject.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tolvik {

class K8sClient;
class VisibleTextLabel;

// The placeholder cards shown while events load; `rows` cards with title bars 90, 130, 70
// and 110 wide in turn.
class EventListSkeleton final : public QWidget {
    Q_OBJECT
public:
    explicit EventListSkeleton(int rows, QWidget* parent = nullptr);
    [[nodiscard]] static qreal titleWidth(int index);
};

class ObjectEventsView final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<K8sObject::Timestamp()>;

    // `now` gives the time the ages are counted to (the system clock by default).
    ObjectEventsView(std::shared_ptr<K8sClient> client, K8sObject object, QWidget* parent = nullptr, Clock now = {});
    ~ObjectEventsView() override;

    [[nodiscard]] const std::vector<K8sObject>& events() const { return m_events; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // The texts a card shows, in order: reason, badge (when there is one), age (when there is one), message.
    [[nodiscard]] QStringList cardTexts(int index) const;
    [[nodiscard]] int cardCount() const;
    [[nodiscard]] QString emptyText() const;

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QCoro::Task<void> loadEvents(CancelToken token);
    void rebuild();

    std::shared_ptr<K8sClient> m_client;
    K8sObject m_object;
    Clock m_now;
    std::vector<K8sObject> m_events;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_started = false;
    TaskSlot m_load;

    QStackedLayout* m_stack;
    EventListSkeleton* m_skeleton;
    QWidget* m_errorView;
    VisibleTextLabel* m_errorText; // child of m_errorView
    QWidget* m_emptyView;
    QScrollArea* m_scroll;
    QWidget* m_cards = nullptr;
};

} // namespace tolvik
