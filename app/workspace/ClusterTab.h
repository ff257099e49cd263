// ClusterTab: one open cluster in the workspace's tab strip: a status dot (green when
// selected), the environment badge when the context name names a class, the name cut in
// the middle to at most 220 points, and the close control, on a capsule.
//
// A click inside the capsule, outside the close control, calls the select handler; the
// close control calls the close handler and does not select. The tab keeps no state of
// the app: the strip sets its selection.
//
//   auto* tab = new ClusterTab("shop-prod-eu", strip);
//   tab->onSelect([&] { ... }); tab->onClose([&] { ... });
#pragma once

#include <QWidget>

#include <functional>

namespace tolvik {

class EnvironmentBadge;
class KitButton;
class StatusDot;

class ClusterTab : public QWidget {
public:
    explicit ClusterTab(const QString& contextName, QWidget* parent = nullptr);

    [[nodiscard]] const QString& contextName() const { return m_name; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void onSelect(std::function<void()> handler) { m_onSelect = std::move(handler); }
    void onClose(std::function<void()> handler) { m_onClose = std::move(handler); }

    // The pieces, for tests and the gallery. The badge is null when the name has no class.
    [[nodiscard]] EnvironmentBadge* badge() const { return m_badge; }
    [[nodiscard]] StatusDot* dot() const { return m_dot; }
    [[nodiscard]] KitButton* closeControl() const { return m_close; }
    [[nodiscard]] QWidget* nameLabel() const { return m_label; }
    // The name as drawn now (cut in the middle when it does not fit).
    [[nodiscard]] QString shownName() const;

    static constexpr int maxNameWidth = 220;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString m_name;
    bool m_selected = false;
    StatusDot* m_dot;          // child
    EnvironmentBadge* m_badge; // child or null
    QWidget* m_label;          // child
    KitButton* m_close;        // child
    std::function<void()> m_onSelect;
    std::function<void()> m_onClose;
    bool m_pressed = false;
};

} // namespace tolvik
