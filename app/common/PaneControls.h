// PaneControls: the small painted pieces of the detail pane.
//
// - paneIconButton(): an icon button of the action bar and the close control: the symbol at
//   the size of an 11-point font, white at 0.5 opacity, no caption, the help text as tooltip
//   and accessible name.
// - TabChip: one tab label; when selected a capsule of the accent at 18% behind semibold
//   text, otherwise regular dimmed text on nothing. The capsule is the hit area. A compact
//   chip shows its tab's symbol instead, the label in its tooltip. The label shows every
//   character (visibleText()).
// - TabStrip: the row of tab chips. It fits them to its width without cutting a label:
//   every label with as much of the 11-point padding as fits (down to 5); when that is too
//   wide, the selected chip keeps its label and the others show their symbols; when even
//   that is too wide, every chip shows its symbol. While the pointer is over the strip the
//   label stays on the chip that showed it, so a selection made there moves no chip from
//   under the pointer; the label follows the selection when the pointer leaves.
// - StatusPill: the pulsing dot and the status text by tone on a faint capsule.
// - NameLabel: an object's name with every character shown (visibleText(): hidden and
//   blank-looking characters as marked escapes), on at most two lines, broken after a
//   hyphen, a dot or a space (cut anywhere but inside an escape only when none fits), the
//   second line elided; the whole shown name is its tooltip while it is cut.
// - BusyIndicator: a small spinning arc (the "Rendering…" row).
#pragma once

#include "kube/core/model/ObjectSummary.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tolvik {

class KitButton;
class StatusDot;
class TickerSubscription;

[[nodiscard]] KitButton* paneIconButton(const QString& symbol, QWidget* parent = nullptr);
void setPaneIconHelp(KitButton* button, const QString& help);

class TabChip final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPadding = 11;       // left and right, as the tab bar is drawn
    static constexpr int kNarrowPadding = 5;  // the least a label keeps around it

    TabChip(const QString& text, const QString& symbol, QWidget* parent = nullptr);

    void setSelected(bool on);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    // Left and right padding, kNarrowPadding to kPadding.
    void setPadding(int padding);
    [[nodiscard]] int padding() const { return m_padding; }
    // Compact: the symbol alone, the label as tooltip.
    void setCompact(bool on);
    [[nodiscard]] bool isCompact() const { return m_compact; }
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // The label as drawn at the chip's width: empty when compact, cut with "…" only when
    // the chip was given less than it asked for.
    [[nodiscard]] QString shownText() const;
    // The label's width in the semibold face (the chip is sized for it, so selecting a chip
    // never moves its neighbours) and the symbol's side.
    [[nodiscard]] static qreal labelWidth(const QString& text);
    [[nodiscard]] static int symbolSide();

    // The tooltip: the label while it is not drawn whole, else none.
    void syncTip();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    [[nodiscard]] QFont chipFont() const;
    [[nodiscard]] VisibleText shownLabel() const;
    QString m_symbol;
    int m_padding = kPadding;
    bool m_compact = false;
    bool m_selected = false;
};

class TabStrip final : public QWidget {
    Q_OBJECT
public:
    // How a row of chips fits: their padding and which of them show labels.
    enum class Labels { all, selectedOnly, none };
    struct Fit {
        int padding;
        Labels labels;
        bool operator==(const Fit&) const = default;
    };
    // The fit for chips whose labels are `labelWidths` wide (the selected one at `selected`,
    // -1 for none) in `room` with `spacing` between them: the widest padding that lets every
    // label show, else the widest that lets the selected one show beside symbols of
    // `symbolSide`, else symbols alone at the narrow padding.
    [[nodiscard]] static Fit choose(const std::vector<qreal>& labelWidths, int selected, int symbolSide, int room,
                                    int spacing);

    explicit TabStrip(QWidget* parent = nullptr);
    // The row that holds the chips (and whatever else the strip shows). Each time it is laid
    // out, it fits its chips to its width before it places them.
    [[nodiscard]] QHBoxLayout* row() const { return m_row; }
    // Any width: the chips fit themselves to it, so the strip never widens the pane.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void leaveEvent(QEvent* e) override;

private:
    class Row;
    void fitChips(int width);

    QHBoxLayout* m_row;
    // The chip that shows its label when only one does: the selected one, kept while the
    // pointer is over the strip.
    QPointer<TabChip> m_labelled;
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
    // The lines drawn at `width` (shown text, visibleText()): at most two, the second elided
    // when the text needs more.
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
    [[nodiscard]] std::vector<VisibleText> shownLines(int width) const;
    QString m_text;
    VisibleText m_shown; // m_text as shown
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
