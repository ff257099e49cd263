// LogWidgets: the small pieces the log tabs share: capsule chips (menus, toggles), plain
// icon buttons, the filter field, the thin divider, and the placeholder of the log area
// (a failure, waiting with a spinner, or a message).
//
// Chips are padded 9 by 5 on a capsule filled with white at 0.06 (the accent at 0.18 while
// on); icon buttons are 11-point symbols in white at 0.5 (the accent while on). Every
// piece paints itself; texts are set by the owner (and re-set on a language change).
//
//   auto* chip = new LogChip("clock.arrow.circlepath", l10n("Previous"));
//   chip->setOn(true);
#pragma once

#include "app/logs/LogText.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;
class QStackedLayout;

namespace tolvik {

class LogTextView;
class TickerSubscription;
class Underlay;

// Its text (a container's name) shows with every character visible.
class LogChip final : public QAbstractButton {
    Q_OBJECT
public:
    LogChip(QString symbol, QString text, QWidget* parent = nullptr);
    void setLabel(const QString& text);
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QColor foreground() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    bool m_on = false;
};

class LogIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit LogIconButton(QString symbol, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QColor m_color = QColor::fromRgbF(1, 1, 1, 0.5f);
};

// A capsule holding a magnifying glass and a borderless text field. It is never narrower
// than its placeholder needs, and at most `maxWidth` wide.
class LogFilterField final : public QWidget {
    Q_OBJECT
public:
    explicit LogFilterField(int maxWidth, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* edit() const { return m_edit; }
    void setPlaceholder(const QString& text);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLineEdit* m_edit;
    qreal m_placeholderWidth = 0;
};

// The toolbar of a log tab: its controls (chips, and the filter field, which takes the room
// left in its row up to its maximum width), its labels (counts and notes) and, after a
// flexible space, its icon buttons, 8 apart, padded 12 at the sides and 8 above and below.
// One row while the controls, the filter field at a width to type in and every label fit
// whole. Otherwise the items flow in their order onto rows 6 apart, each whole (the filter
// field at least as wide as its placeholder), a new row starting where the next item would
// not fit; the buttons stay together at the right end of the last row. A control that cuts
// its text (its minimum below its size hint) takes at most a row and gives way to the other
// items of its row, down to its minimum, so every button stays in the toolbar. Hidden items
// take no room.
class LogToolbarLayout final : public QLayout {
public:
    enum class Group { control, field, label, button };

    explicit LogToolbarLayout(QWidget* parent);
    ~LogToolbarLayout() override;

    void addWidget(QWidget* widget, Group group);
    // How many rows the last geometry used.
    [[nodiscard]] int rows() const { return m_rows; }

    void addItem(QLayoutItem* item) override;  // as a label
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    static constexpr int padX = 12, padY = 8, gap = 8, rowGap = 6;

private:
    struct Entry {
        QLayoutItem* item;
        Group group;
    };
    using Row = std::vector<const Entry*>;
    // The visible items by row for a toolbar `width` wide.
    [[nodiscard]] std::vector<Row> layoutRows(int width) const;
    [[nodiscard]] static int rowHeight(const Row& row);

    std::vector<Entry> m_items;
    int m_rows = 1;
};

// One physical pixel of white at 0.06 across the full width.
class LogDivider final : public QWidget {
public:
    explicit LogDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

class LogPlaceholder final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { failure, waiting, message };
    explicit LogPlaceholder(QWidget* parent = nullptr);
    void show(Mode mode, const QString& text);
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The text's lines (at line feeds) as shown (visibleText()), each wrapped at `width` and
    // centred; their height.
    qreal layOutLines(std::vector<std::unique_ptr<QTextLayout>>& lines, const QFont& font, qreal width) const;

    Mode m_mode = Mode::waiting;
    QString m_text;
    TickerSubscription* m_spin;
};

// The log area of a log tab: the first that applies of a failure, a placeholder while
// there are no lines (waiting with a spinner, or an ended message), and the lines. The
// text view keeps the list it was last given even while hidden, so later updates append.
class LogArea final : public QWidget {
    Q_OBJECT
public:
    explicit LogArea(QWidget* parent = nullptr);
    // `endedMessage` none: still waiting for the first line.
    void update(const std::optional<QString>& error, bool noLines, const std::optional<QString>& endedMessage,
                const QList<LogTextLine>& lines, bool follow);
    [[nodiscard]] LogPlaceholder* placeholder() const { return m_placeholder; }
    [[nodiscard]] LogTextView* text() const { return m_text; }
    [[nodiscard]] bool showsLog() const;

private:
    QStackedLayout* m_stack;
    LogPlaceholder* m_placeholder;
    LogTextView* m_text;
};

// A one-line label that gives way when the toolbar is narrow: it asks for its text's width
// but accepts any, and then shows its text elided at the end. Every character of the text
// shows (visibleText(): a container's exit reason is the cluster's text). Its digits are measured at
// the widest digit's width, so a count that ticks up keeps its width until it gains a
// digit; a new text of the same width only repaints it (the toolbar is not laid out again).
class ElidedLabel final : public QWidget {
public:
    ElidedLabel(qreal pointSize, QColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override { return m_hint; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, m_hint.height()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void remeasure();  // the text's size; the toolbar is laid out again only when it changed

    QString m_text;
    VisibleText m_shown;  // m_text as shown
    QColor m_color;
    QSize m_hint;
    std::vector<qreal> m_digitAdvances;  // of '0'...'9' in the label's font, measured once
    Underlay* m_underlay;  // child
};

// A small indeterminate spinner, 16 points, turning on the kit's frame clock.
class SmallSpinner final : public QWidget {
public:
    explicit SmallSpinner(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {16, 16}; }
    static void paint(QPainter& painter, QPointF centre, qreal diameter);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A plain label painted in a colour at an opacity (texts of toolbars and placeholders).
[[nodiscard]] QColor whiteAt(double opacity);

} // namespace tolvik
