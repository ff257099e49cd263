// TerminalModel: the terminal emulator's state over libvterm: bytes in, a grid of cells
// and the bytes to send out.
//
// The model turns what the remote side writes (raw bytes, or text fed as if it came from
// there) into a screen of cells with resolved colours and attributes, keeps the lines that
// scroll off the top (the scrollback), follows the alternate screen, the cursor and the
// modes the remote program sets (application cursor keys, bracketed paste), and translates
// key presses and pastes into the bytes a terminal sends. It draws nothing: TerminalView
// paints it and hands it the keys.
//
// Lines are addressed two ways: screen rows 0..rows()-1, and absolute lines where
// 0..scrollbackLines()-1 are the scrollback (oldest first) and the screen follows.
//
// Signals are emitted after each call into the model has finished, never from inside
// libvterm: one `bytesToSend` per key press, paste or feed that produced output.
//
//   TerminalModel model(24, 80);
//   connect(&model, &TerminalModel::bytesToSend, socket, ...);
//   model.feed("\x1b[31mred\x1b[0m");        // cell(0, 0).foreground is the palette's red
//   model.sendKey(Qt::Key_C, Qt::ControlModifier, {});   // bytesToSend("\x03")
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

namespace tolvik {

struct TerminalCell {
    QString text;      // the cell's character with its combining marks; empty for a blank
    int width = 1;     // 2 for a wide character; 0 for the column under a wide character's right half
    QColor foreground; // resolved; the default foreground where no colour was chosen
    QColor background; // resolved; the default background where no colour was chosen
    bool defaultBackground = true;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool faint = false;
    bool strike = false;

    // The colours a painter uses: reverse swaps them, faint mixes the text halfway into
    // the background.
    [[nodiscard]] QColor paintedForeground() const;
    [[nodiscard]] QColor paintedBackground() const;
};

class TerminalModel : public QObject {
    Q_OBJECT
public:
    // Lines kept above the screen; older ones are dropped.
    static constexpr int kScrollbackLimit = 5000;

    explicit TerminalModel(int rows = 24, int columns = 80, QObject* parent = nullptr);
    ~TerminalModel() override;

    // ---- Input from the remote side
    // Raw bytes as they came (UTF-8 and escape sequences may be cut anywhere).
    void feed(QByteArrayView bytes);
    // Text as if the remote side had written it (as UTF-8).
    void feedText(const QString& text);

    // ---- Grid
    [[nodiscard]] int rows() const;
    [[nodiscard]] int columns() const;
    // Sets the grid (at least 1 by 1); emits gridSizeChanged when it changed.
    void resize(int rows, int columns);

    [[nodiscard]] TerminalCell cell(int row, int column) const;          // a screen cell
    [[nodiscard]] QString rowText(int row) const;                        // a screen row, trailing blanks dropped
    [[nodiscard]] int scrollbackLines() const;
    [[nodiscard]] int totalLines() const { return scrollbackLines() + rows(); }
    [[nodiscard]] TerminalCell cellAt(int line, int column) const;       // absolute line
    [[nodiscard]] QString lineText(int line) const;                      // absolute line, trailing blanks dropped
    // The text from `from` to `to` inclusive (x column, y absolute line, in either order);
    // lines joined with "\n", each without trailing blanks.
    [[nodiscard]] QString text(QPoint from, QPoint to) const;

    [[nodiscard]] QPoint cursor() const; // x column, y screen row
    [[nodiscard]] bool cursorVisible() const;
    [[nodiscard]] bool alternateScreen() const;

    // ---- Colours
    // The default colours of cells without a colour of their own; a translucent
    // foreground is mixed over the background (cells carry no alpha).
    void setDefaultColors(const QColor& foreground, const QColor& background);
    [[nodiscard]] QColor defaultForeground() const;
    [[nodiscard]] QColor defaultBackground() const;
    // The colour of a palette index (0-255).
    [[nodiscard]] QColor paletteColor(int index) const;

    // ---- Output to the remote side
    // Sends what the key produces; false when it produces nothing.
    bool sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // Whether sendKey would send something for this key.
    [[nodiscard]] static bool producesInput(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // Sends pasted text (line breaks as carriage returns), inside bracketed-paste markers
    // when the remote program enabled them.
    void paste(const QString& text);

signals:
    void bytesToSend(const QByteArray& bytes);
    void gridSizeChanged(int columns, int rows);
    void damaged();
    void bellRang();
    // An OSC 52 request to put bytes on the clipboard (decoded from base64, not checked).
    void clipboardCopyRequested(const QByteArray& bytes);

private:
    struct Impl;
    void flushSignals();

    std::unique_ptr<Impl> d;
};

} // namespace tolvik
