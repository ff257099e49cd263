// AboutSettings: the controls of the About card's three settings sections.
//
// AboutLanguagePicker is the segmented choice of interface language (one segment per
// AppLanguage, labelled with the language's own name); AboutToolRowView shows one AI
// tool's row (icon, name, status, re-check button, switch) from an AboutToolRow and
// reports what the user asks for; AboutSwitch is that row's small switch, which shows
// the position it is given and only asks to be turned; AboutWideButtonStyle paints the
// updates section's two wide tinted buttons. The sheet (AboutView) owns them and does
// what they ask.
//
//   auto* row = new AboutToolRowView(AIProviderKind::codex);
//   row->apply(aboutToolRow(AIProviderKind::codex, state.aiProviders(), refreshing));
//   connect(row, &AboutToolRowView::toggleRequested, &state, &AppState::toggleProvider);
#pragma once

#include "app/onboarding/AboutLogic.h"
#include "kube/core/l10n/AppLanguage.h"
#include "ui-kit/Components.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

class QLabel;

namespace tolvik {

class MiddleElidedText;
class SmallSpinner;
class VisibleTextLabel;

// A click target that draws nothing but, while it has the keyboard focus, a ring of
// `focusColor` along its rounded outline (a radius of half its side makes a circle).
class AboutHitArea final : public QAbstractButton {
    Q_OBJECT
public:
    AboutHitArea(qreal focusRadius, QColor focusColor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_radius;
    QColor m_color;
};

// A section's title: looked up, then in capitals; 10 points heavy monospace, white 45 %.
[[nodiscard]] QLabel* aboutSectionHeader(QWidget* parent);

class AboutLanguagePicker final : public QWidget {
    Q_OBJECT
public:
    explicit AboutLanguagePicker(QWidget* parent = nullptr);
    // Marks the choice in effect (no signal).
    void setCurrent(AppLanguage language);
    [[nodiscard]] AppLanguage current() const { return m_current; }
    // The segment of a choice, in AppLanguage::allCases() order.
    [[nodiscard]] QAbstractButton* segment(AppLanguage language) const;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void chosen(tolvik::AppLanguage language);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    AppLanguage m_current = AppLanguage::system;
    std::array<QAbstractButton*, 4> m_segments{}; // children
};

class AboutSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit AboutSwitch(QWidget* parent = nullptr);
    // The position shown; clicks never change it (the owner sets it from its state).
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_on = false;
};

class AboutToolRowView final : public QWidget {
    Q_OBJECT
public:
    explicit AboutToolRowView(AIProviderKind kind, QWidget* parent = nullptr);
    void apply(const AboutToolRow& row);
    void retranslate();

    [[nodiscard]] AIProviderKind kind() const { return m_row.kind; }
    [[nodiscard]] const AboutToolRow& row() const { return m_row; }
    [[nodiscard]] QAbstractButton* recheckButton() const { return m_recheck; }
    [[nodiscard]] AboutSwitch* toggle() const { return m_switch; }
    // The progress indicator shown while re-checking.
    [[nodiscard]] QWidget* spinner() const;
    // The status text shown now ("Not installed" or the path as it fits); empty while
    // re-checking.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] MiddleElidedText* statusLabel() const { return m_status; }
    static constexpr int maxPathWidth = 130;

signals:
    void recheckRequested(tolvik::AIProviderKind kind);
    void toggleRequested(tolvik::AIProviderKind kind);

private:
    class Icon;
    AboutToolRow m_row;
    Icon* m_icon;              // child
    VisibleTextLabel* m_name;  // child: the tool's display name
    SmallSpinner* m_spinner;   // child
    MiddleElidedText* m_status; // child: the tool's path as found on disk, or "Not installed"
    KitButton* m_recheck;      // child
    AboutSwitch* m_switch;     // child
};

// The wide buttons: symbol and title (12 points semibold, white, shrinking to 85 % before
// the text is cut, every character shown) on a plate of the tint at 14 % with a rim of the
// tint at 40 %.
class AboutWideButtonStyle final : public ButtonStyle {
public:
    explicit AboutWideButtonStyle(QColor tint) : m_tint(std::move(tint)) {}
    [[nodiscard]] QSize sizeFor(const KitButton& button) const override;
    void paint(QPainter& painter, const KitButton& button) const override;
    // The title's font size for `room` points: 12 when it fits, else as small as it needs
    // down to 10.2 (85 %), below which the title is cut at its end.
    [[nodiscard]] static qreal fittingSize(const QString& title, qreal room);

private:
    QColor m_tint;
};

} // namespace tolvik
