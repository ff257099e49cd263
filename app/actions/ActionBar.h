// ActionBar: the row of icon buttons at the right of the detail header, ending with a
// short divider and the pane's close button.
//
// setControls() shows the given controls in order, 10 points apart; an unchanged list
// keeps its buttons (so a watch update does not rebuild them under the pointer). A press
// calls the handler with the control as it was drawn (its kept cordon and reveal
// decisions). Help texts are translated when drawn and again on a language change.
//
//   bar->setHandler([pane](const ActionControl& c) { pane->perform(c); });
//   bar->setControls(DetailActions::controls(ref, node.isCordoned(), revealed));
#pragma once

#include "app/common/DetailActions.h"

#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;

namespace tolvik {

class KitButton;

class ActionBar final : public QWidget {
    Q_OBJECT
public:
    explicit ActionBar(QWidget* parent = nullptr);

    void setControls(std::vector<ActionControl> controls);
    void setHandler(std::function<void(const ActionControl&)> handler) { m_handler = std::move(handler); }
    void setCloseHandler(std::function<void()> handler) { m_close = std::move(handler); }

    [[nodiscard]] const std::vector<ActionControl>& controls() const { return m_controls; }
    // The button of an offered action, else null.
    [[nodiscard]] KitButton* button(DetailAction action) const;
    [[nodiscard]] KitButton* closeButton() const { return m_closeButton; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    std::vector<ActionControl> m_controls;
    std::vector<KitButton*> m_buttons; // children, one per control
    QHBoxLayout* m_layout;             // of this widget
    KitButton* m_closeButton;          // child
    std::function<void(const ActionControl&)> m_handler;
    std::function<void()> m_close;
};

} // namespace tolvik
