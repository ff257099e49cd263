// CountCapsule: a count in white semibold 10-point text on a red capsule (padding 6 by 2),
// as the sidebar's Pods, Nodes and Issues rows and the Issues view's header show it.
//
// The number is shown in full, without grouping. A capsule given a click handler takes
// the click itself (its row does not see it); without one, clicks go to the parent.
//
//   auto* capsule = new CountCapsule(row);
//   capsule->setCount(3);
//   capsule->onClick([&] { session.setShowingIssues(true); });
#pragma once

#include <QWidget>

#include <functional>

namespace tolvik {

class CountCapsule : public QWidget {
public:
    explicit CountCapsule(QWidget* parent = nullptr);

    void setCount(int count);
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] QString text() const { return QString::number(m_count); }
    void onClick(std::function<void()> handler) { m_onClick = std::move(handler); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_count = 0;
    std::function<void()> m_onClick;
};

} // namespace tolvik
