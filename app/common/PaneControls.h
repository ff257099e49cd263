// PaneControls: the small painted pieces of the detail pane.
//
// - paneIconButton(): an icon button of the action bar and the close control: the symbol at
//   the size of an 11-point font, white at 0.5 opacity, no caption, the help text as tooltip
//   and accessible name.
// - TabChip: one tab label; when selected a capsule of the accent at 18% behind semibold
//   text, otherwise regular dimmed text on nothing. The capsule is the hit area. Squeezed
//   by a narrow bar it gives up padding first, then cuts its text at the end (the whole
//   label stays its tooltip).
// - StatusPill: the pulsing dot and the status text by tone on a faint capsule.
// - NameLabel: a text wrapped anywhere onto at most two lines, the second elided; the
//   whole text is its tooltip while it is cut.
// - BusyIndicator: a small spinning arc (the "Rendering…" row).
#pragma once

#include "kube/core/model/ObjectSummary.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvik {

class KitButton;
class StatusDot;
class TickerSubscription;

[[nodiscard]] KitButton* paneIconButton(const QString& symbol, QWidget* parent = nullptr);
void setPaneIconHelp(KitButton* button, const QString& help);

class TabChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabChip(const QString& text, QWidget* parent = nullptr);

    void setSelected(bool on);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The label as drawn at the chip's width.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    static constexpr int kNarrowPadding = 5;
    [[nodiscard]] QFont chipFont() const;
    bool m_selected = false;
};

class StatusPill final : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(QWidget* parent = nullptr);

    void setSummary(const ObjectSummary& summary);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] ObjectSummary::Tone tone() const { return m_tone; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // The dot's and the text's colour of a tone.
    [[nodiscard]] static QColor dotColor(ObjectSummary::Tone tone);
    [[nodiscard]] static QColor textColor(ObjectSummary::Tone tone);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    [[nodiscard]] static QFont textFont();
    QString m_text;
    ObjectSummary::Tone m_tone = ObjectSummary::Tone::neutral;
    StatusDot* m_dot; // child
};

class NameLabel final : public QWidget {
    Q_OBJECT
public:
    explicit NameLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    // The lines drawn at `width`: at most two, the second elided when the text needs more.
    [[nodiscard]] QStringList lines(int width) const;
    // Whether the lines at the current width leave some of the text out.
    [[nodiscard]] bool isCut() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateCutTip();
    QString m_text;
};

class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_time = 0;
    TickerSubscription* m_sub; // child
};

} // namespace tolvik
