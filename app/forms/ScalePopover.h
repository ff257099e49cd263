// ScalePopover: the replica count of a scalable workload and its Apply button.
//
// The count is the popover's own integer, starting at the preset it is given (which may
// lie above the stepper's 0-100 range and is then kept until the user steps); the stepper
// moves it by DetailActions::stepUp/stepDown. Apply reports the count and closes the
// popover; a click outside closes it and reports nothing. The count label ("%d replica",
// "%d replicas") has no translation; "Apply" does.
//
//   auto* pop = new ScalePopover(object.name(), preset, pane);
//   connect(pop, &ScalePopover::applyRequested, pane, [](std::int64_t n) { ... });
//   pop->showBelow(scaleButton);
#pragma once

#include "ui-kit/Sheet.h"

#include <QString>

#include <cstdint>

class QLabel;

namespace tolvik {

namespace FormKit {
class ElidedLabel;
}
class KitButton;

class ScaleStepper final : public QWidget {
    Q_OBJECT
public:
    explicit ScaleStepper(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {58, 22}; }

signals:
    void stepRequested(int direction); // -1 or +1

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class ScalePopover final : public Popover {
    Q_OBJECT
public:
    ScalePopover(const QString& objectName, std::int64_t preset, QWidget* parent = nullptr);

    [[nodiscard]] std::int64_t count() const { return m_count; }
    void stepUp();
    void stepDown();
    // Closes the popover, then reports the count.
    void apply();

    [[nodiscard]] QLabel* countLabel() const { return m_countLabel; }
    [[nodiscard]] KitButton* applyButton() const { return m_apply; }
    [[nodiscard]] ScaleStepper* stepper() const { return m_stepper; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void countChanged(std::int64_t count);
    void applyRequested(std::int64_t count);

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    [[nodiscard]] int plateHeight() const;
    void setCount(std::int64_t count);
    void retranslate();

    std::int64_t m_count;
    FormKit::ElidedLabel* m_name; // child
    QLabel* m_countLabel;    // child
    ScaleStepper* m_stepper; // child
    KitButton* m_apply;      // child
};

} // namespace tolvik
