// TerminalView: the terminal emulator's widget: paints a TerminalModel and hands it keys.
//
// The view owns its model. It sizes the grid from its own size and the font (every change
// reaches the model, which reports it), paints the cells with their colours and
// attributes, the cursor and the user's own selection, scrolls back through the model's
// saved lines with the wheel, and turns key presses and pastes into model input. While it
// has focus it takes every key it sends to the remote side, Ctrl+K included: it carries the
// property "tolvikTakesAllKeys" and claims those keys before shortcuts see them. Its own
// keys: Ctrl+Shift+C copies the selection, Ctrl+Shift+V and Shift+Insert paste (both
// through DesktopServices).
//
//   auto* view = new TerminalView(parent);
//   view->setDefaultColors(fg, bg);
//   view->setTerminalFont(KitFonts::system(12, QFont::Normal, FontDesign::monospaced));
//   view->model().feed(bytes);
#pragma once

#include "app/terminal/TerminalModel.h"

#include <QFont>
#include <QPoint>
#include <QWidget>

#include <optional>

namespace tolvik {

class TerminalView : public QWidget {
    Q_OBJECT
public:
    // Room between the widget's edges and the grid (logical pixels).
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 6;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    [[nodiscard]] TerminalModel& model() { return *m_model; }
    [[nodiscard]] const TerminalModel& model() const { return *m_model; }

    void setDefaultColors(const QColor& foreground, const QColor& background);
    void setTerminalFont(const QFont& font);
    [[nodiscard]] QFont terminalFont() const { return m_font; }
    // One cell's size in the terminal font.
    [[nodiscard]] QSizeF cellSize() const;
    // The grid (columns, rows) that fits a widget of `size` with cells of `cell`.
    [[nodiscard]] static QSize gridFor(QSize size, QSizeF cell);

    // Lines scrolled back from the live screen (0: following the output).
    [[nodiscard]] int scrollOffset() const { return m_scrollOffset; }
    void scrollBack(int lines);
    [[nodiscard]] bool hasSelection() const { return m_selectionEnd.has_value(); }
    [[nodiscard]] QString selectedText() const;
    // Selects from one cell to another (x column, y absolute line), as a drag would.
    void select(QPoint from, QPoint to);
    void clearSelection();
    // Puts the selection on the clipboard (nothing without one).
    void copySelection();
    // Sends the clipboard's text as a paste.
    void pasteClipboard();

    [[nodiscard]] QSize sizeHint() const override { return {640, 400}; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the remote side

private:
    void updateGrid();
    void followOutput();
    [[nodiscard]] int topLine() const;
    [[nodiscard]] QPoint cellAtPoint(QPointF pos) const;
    [[nodiscard]] bool isSelected(int line, int column) const;
    [[nodiscard]] static bool isCopyKey(const QKeyEvent& e);
    [[nodiscard]] static bool isPasteKey(const QKeyEvent& e);

    TerminalModel* m_model; // child
    QFont m_font;
    int m_scrollOffset = 0;
    int m_savedLines = 0; // the model's scrollback size at the last repaint request
    QPoint m_selectionStart;
    std::optional<QPoint> m_selectionEnd;
};

} // namespace tolvik
