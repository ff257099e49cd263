/*
 * Wraps a libvterm terminal: remote bytes go in through the faint filter, and key presses and
 * pastes come out as bytes to send. The libvterm callbacks only record what happened in the shared
 * Impl, and flushSignals emits it after libvterm has returned, so each operation that changes the
 * terminal calls it. Reads of saved and live text share one line numbering, with the oldest
 * scrollback line at 0 and the screen rows after the last saved line. Saved lines hold raw cells,
 * so their colours are resolved at each read.
 */
#include "app/terminal/TerminalModel.h"

#include "app/terminal/FaintFilter.h"

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace tolvik {

namespace {

// Readable on the dark terminal background; indexes 16-255 keep libvterm's xterm values.
constexpr QRgb kAnsiPalette[16] = {
    qRgb(0x2a, 0x2c, 0x38), qRgb(0xff, 0x5f, 0x5f), qRgb(0x5f, 0xd7, 0x87), qRgb(0xf0, 0xc8, 0x5f),
    qRgb(0x61, 0xa0, 0xff), qRgb(0xc8, 0x78, 0xff), qRgb(0x5a, 0xd2, 0xdc), qRgb(0xc8, 0xcd, 0xd7),
    qRgb(0x6e, 0x73, 0x82), qRgb(0xff, 0x7d, 0x7d), qRgb(0x82, 0xeb, 0xa0), qRgb(0xff, 0xe1, 0x7d),
    qRgb(0x82, 0xb9, 0xff), qRgb(0xdc, 0x9b, 0xff), qRgb(0x7d, 0xe6, 0xf0), qRgb(0xf5, 0xf7, 0xfa),
};

// Alpha is lost here, which is why setDefaultColors blends a translucent foreground beforehand.
VTermColor toVterm(const QColor& c) {
    VTermColor v;
    vterm_color_rgb(&v, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
    return v;
}

// A linear blend per channel: amount 1 gives top, 0 gives under, and 0.5 turns 200 over 100 into
// 150. The result is opaque.
QColor mixed(const QColor& top, const QColor& under, double amount) {
    return QColor::fromRgbF(float(top.redF() * amount + under.redF() * (1 - amount)),
                            float(top.greenF() * amount + under.greenF() * (1 - amount)),
                            float(top.blueF() * amount + under.blueF() * (1 - amount)));
}

// What a key press sends: a libvterm key, or characters.
struct Stroke {
    // VTERM_KEY_NONE means the input is in chars; sendKey chooses its branch by this.
    VTermKey key = VTERM_KEY_NONE;
    std::u32string chars;
    VTermModifier modifiers = VTERM_MOD_NONE;
};

std::optional<VTermKey> specialKey(int key) {
    switch (key) {
    case Qt::Key_Return: return VTERM_KEY_ENTER;
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab: return VTERM_KEY_TAB;
    // Qt reports Shift+Tab as Backtab, and translate adds the Shift modifier back for it.
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
    }
    // F5 gives VTERM_KEY_FUNCTION_0 + 1 + 4, the libvterm key for function key 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTermKey(VTERM_KEY_FUNCTION_0 + 1 + (key - Qt::Key_F1));
    return std::nullopt;
}

// The character a Ctrl combination stands for, when the key names one.
std::optional<char32_t> controlCharacter(int key, const QString& text) {
    // Letters come out in lower case whatever the Shift state, which travels in the modifiers
    // instead.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return char32_t('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return char32_t('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Space: return U' ';
    case Qt::Key_At: return U'@';
    case Qt::Key_BracketLeft: return U'[';
    case Qt::Key_Backslash: return U'\\';
    case Qt::Key_BracketRight: return U']';
    case Qt::Key_AsciiCircum: return U'^';
    case Qt::Key_Underscore: return U'_';
    case Qt::Key_Slash: return U'/';
    case Qt::Key_Question: return U'?';
    default: break;
    }
    // Other keys count only if they typed a single printable ASCII character, so Ctrl with ";"
    // yields ";".
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7f) return char32_t(text[0].unicode());
    return std::nullopt;
}

// Turns a key press into a stroke, or nothing when it has no input to send, such as a modifier
// pressed alone. Special keys are tested first, because Return, Tab and the like may also carry
// text that would otherwise be taken as characters.
std::optional<Stroke> translate(int key, Qt::KeyboardModifiers qtModifiers, const QString& text) {
    int mods = VTERM_MOD_NONE;
    if (qtModifiers & Qt::ShiftModifier) mods |= VTERM_MOD_SHIFT;
    if (qtModifiers & Qt::AltModifier) mods |= VTERM_MOD_ALT;
    if (qtModifiers & Qt::ControlModifier) mods |= VTERM_MOD_CTRL;
    Stroke stroke;
    stroke.modifiers = VTermModifier(mods);
    if (auto special = specialKey(key)) {
        if (key == Qt::Key_Backtab) stroke.modifiers = VTermModifier(mods | VTERM_MOD_SHIFT);
        stroke.key = *special;
        return stroke;
    }
    // With Ctrl held, the event's text may already be a control character, so the key decides.
    // Ctrl+C becomes "c" plus the Ctrl modifier, and libvterm turns that into byte 0x03.
    if (mods & VTERM_MOD_CTRL) {
        auto c = controlCharacter(key, text);
        if (!c) return std::nullopt;
        stroke.chars.push_back(*c);
        return stroke;
    }
    // Going through UTF-32 makes a surrogate pair one character. Control characters and DEL are
    // left out.
    for (const char32_t c : text.toStdU32String())
        if (c >= 0x20 && c != 0x7f) stroke.chars.push_back(c);
    if (stroke.chars.empty()) return std::nullopt;
    return stroke;
}

using SavedLine = std::vector<VTermScreenCell>;

} // namespace

struct TerminalModel::Impl {
    // Owns the screen and state below, which are obtained from it and freed with it.
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    FaintFilter faint;
    // Oldest line at the front, newest at the back. A line may be shorter than the screen is wide,
    // because onPushLine trims it.
    std::deque<SavedLine> scrollback;
    QColor foreground = QColor(235, 235, 240);
    QColor background = QColor(13, 11, 22);
    bool cursorVisible = true;
    bool altScreen = false;

    // Gathered while libvterm runs; emitted afterwards.
    QByteArray output;
    bool damaged = false;
    int bells = 0;
    QList<QByteArray> clipboard;

    // Takes the colour by value because the conversion rewrites it in place. The default flags are
    // tested first, so cells with default colours, saved ones included, follow a later
    // setDefaultColors.
    QColor resolve(VTermColor c, bool isForeground) const {
        if (isForeground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return foreground;
        if (!isForeground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return background;
        vterm_screen_convert_color_to_rgb(screen, &c);
        return QColor(c.rgb.red, c.rgb.green, c.rgb.blue);
    }

    TerminalCell convert(const VTermScreenCell& c) const {
        TerminalCell cell;
        // libvterm marks the second column of a wide character this way. Width 0 tells readers to
        // skip the cell, since the character was given in the column before.
        if (c.chars[0] == uint32_t(-1)) {
            cell.width = 0;
        } else {
            // A cell can hold a base character and combining marks; the list ends at the first
            // zero.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
                const char32_t ch = c.chars[i];
                cell.text += QString::fromUcs4(&ch, 1);
            }
            cell.width = std::max(1, int(c.width));
        }
        cell.foreground = resolve(c.fg, true);
        cell.background = resolve(c.bg, false);
        cell.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
        cell.bold = c.attrs.bold;
        cell.italic = c.attrs.italic;
        cell.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
        cell.reverse = c.attrs.reverse;
        cell.strike = c.attrs.strike;
        cell.faint = c.attrs.font == FaintFilter::kFaintFont;
        return cell;
    }

    // Stands in for cells that were trimmed or lie outside the screen. The colours come from the
    // state so that they carry the default flags that resolve looks for.
    VTermScreenCell blank() const {
        VTermScreenCell c{};
        vterm_state_get_default_colors(state, &c.fg, &c.bg);
        c.width = 1;
        return c;
    }

    VTermScreenCell rawCell(int line, int column) const {
        const int saved = int(scrollback.size());
        if (line < saved) {
            const SavedLine& l = scrollback[std::size_t(line)];
            return column < int(l.size()) ? l[std::size_t(column)] : blank();
        }
        VTermScreenCell c{};
        if (!vterm_screen_get_cell(screen, VTermPos{line - saved, column}, &c)) return blank();
        return c;
    }

    void applyDefaultColors() {
        VTermColor fg = toVterm(foreground);
        VTermColor bg = toVterm(background);
        vterm_state_set_default_colors(state, &fg, &bg);
    }

    // ---- libvterm callbacks
    static int onDamage(VTermRect, void* user) {
        static_cast<Impl*>(user)->damaged = true;
        return 1;
    }
    static int onMoveRect(VTermRect, VTermRect, void* user) {
        static_cast<Impl*>(user)->damaged = true;
        return 1;
    }
    static int onMoveCursor(VTermPos, VTermPos, int visible, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->damaged = true;
        (void)visible; // visibility arrives as a property
        return 1;
    }
    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean;
        self->damaged = true;
        return 1;
    }
    // Bells are counted rather than flagged, so flushSignals can emit one signal for each.
    static int onBell(void* user) {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }
    // Receives the line that scrolls off the top. Trailing empty cells are cut to save memory, but
    // only those with the default background, since a coloured one is visible. A line holding just
    // "ls" on an 80-column screen is stored as two cells.
    static int onPushLine(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        int used = cols;
        while (used > 0 && cells[used - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg)) --used;
        self->scrollback.emplace_back(cells, cells + used);
        // Dropping the oldest line shifts the number of every remaining line down by one.
        if (int(self->scrollback.size()) > kScrollbackLimit) self->scrollback.pop_front();
        self->damaged = true;
        return 1;
    }
    // libvterm asks for a line back when the screen grows taller; 0 means there is none. The
    // newest saved line leaves the scrollback and is padded with blanks to the current width, or
    // cut to it.
    static int onPopLine(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->scrollback.empty()) return 0;
        const SavedLine line = std::move(self->scrollback.back());
        self->scrollback.pop_back();
        const VTermScreenCell fill = self->blank();
        for (int i = 0; i < cols; ++i) cells[i] = i < int(line.size()) ? line[std::size_t(i)] : fill;
        self->damaged = true;
        return 1;
    }
    static int onOsc(const char* command, size_t length, void* user) {
        auto* self = static_cast<Impl*>(user);
        const QByteArray osc(command, qsizetype(length));
        // "52;<selections>;<base64>"; "?" asks to read the clipboard, which is never answered.
        if (!osc.startsWith("52;")) return 0;
        // The search starts after "52;". In "52;c;aGk=" it finds index 4, so the data is "aGk=",
        // which decodes to "hi".
        const qsizetype split = osc.indexOf(';', 3);
        if (split < 0) return 1;
        const QByteArray data = osc.mid(split + 1);
        if (data == "?") return 1;
        // Data that is not valid base64 is dropped whole, so no partly decoded text reaches the
        // clipboard.
        auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) self->clipboard.append(*decoded);
        return 1;
    }
    // Called for replies to remote queries as well as for keys and pastes, so all of them leave in
    // one ordered buffer.
    static void onOutput(const char* bytes, size_t length, void* user) {
        static_cast<Impl*>(user)->output.append(bytes, qsizetype(length));
    }

    // The entries are positional and must match libvterm's struct; the empty slot is its resize
    // callback. The table is static because libvterm keeps the pointer.
    static const VTermScreenCallbacks* screenCallbacks() {
        static const VTermScreenCallbacks callbacks = {&onDamage,   &onMoveRect, &onMoveCursor, &onTermProp,
                                                       &onBell,     nullptr,     &onPushLine,   &onPopLine};
        return &callbacks;
    }
    static const VTermParserCallbacks* fallbacks() {
        static const VTermParserCallbacks callbacks = {nullptr, nullptr, nullptr, nullptr, &onOsc, nullptr, nullptr};
        return &callbacks;
    }
};

// Reverse swaps the colours first, then faint moves the result halfway towards the colour behind
// it. Faint reversed text therefore fades into its own painted background.
QColor TerminalCell::paintedForeground() const {
    const QColor fg = reverse ? background : foreground;
    const QColor bg = reverse ? foreground : background;
    return faint ? mixed(fg, bg, 0.5) : fg;
}

QColor TerminalCell::paintedBackground() const { return reverse ? foreground : background; }

// Sizes below one are raised to one. The callbacks receive the raw Impl pointer, which stays valid
// because Impl lives on the heap for as long as the model does.
TerminalModel::TerminalModel(int rows, int columns, QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->vt = vterm_new(std::max(1, rows), std::max(1, columns));
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Impl::onOutput, d.get());
    d->screen = vterm_obtain_screen(d->vt);
    d->state = vterm_obtain_state(d->vt);
    vterm_screen_set_callbacks(d->screen, Impl::screenCallbacks(), d.get());
    vterm_screen_set_unrecognised_fallbacks(d->screen, Impl::fallbacks(), d.get());
    // Damage is merged and held back by libvterm, so each write must be followed by a flush before
    // the damaged flag can be relied on.
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(d->screen, 1);
    // Runs after the callbacks are installed, so the properties it sets reach Impl. No signal is
    // emitted from the constructor; flags raised here wait for the next flushSignals.
    vterm_screen_reset(d->screen, 1);
    // Bold text in one of the first eight palette colours takes the matching bright one, eight
    // places higher.
    vterm_state_set_bold_highbright(d->state, 1);
    for (int i = 0; i < 16; ++i) {
        VTermColor c = toVterm(QColor(kAnsiPalette[i]));
        vterm_state_set_palette_color(d->state, i, &c);
    }
    d->applyDefaultColors();
}

TerminalModel::~TerminalModel() { vterm_free(d->vt); }

// The filtered piece can be empty when the input ends inside a sequence; the held bytes then go
// out with a later call.
void TerminalModel::feed(QByteArrayView bytes) {
    const QByteArray filtered = d->faint.filter(bytes);
    if (!filtered.isEmpty()) vterm_input_write(d->vt, filtered.constData(), std::size_t(filtered.size()));
    vterm_screen_flush_damage(d->screen);
    flushSignals();
}

void TerminalModel::feedText(const QString& text) { feed(text.toUtf8()); }

int TerminalModel::rows() const {
    int r = 0, c = 0;
    vterm_get_size(d->vt, &r, &c);
    return r;
}

int TerminalModel::columns() const {
    int r = 0, c = 0;
    vterm_get_size(d->vt, &r, &c);
    return c;
}

// Does nothing when the size is unchanged, so repeated layout passes emit no signals. The damaged
// signal goes out before gridSizeChanged, whose arguments are columns then rows, the reverse of
// the order here.
void TerminalModel::resize(int newRows, int newColumns) {
    newRows = std::max(1, newRows);
    newColumns = std::max(1, newColumns);
    if (newRows == rows() && newColumns == columns()) return;
    // This can call onPushLine or onPopLine, so the number of scrollback lines may differ
    // afterwards.
    vterm_set_size(d->vt, newRows, newColumns);
    vterm_screen_flush_damage(d->screen);
    d->damaged = true;
    flushSignals();
    emit gridSizeChanged(newColumns, newRows);
}

// Rows count from the top of the live screen, so the scrollback length is added to reach the
// shared numbering.
TerminalCell TerminalModel::cell(int row, int column) const { return cellAt(scrollbackLines() + row, column); }

QString TerminalModel::rowText(int row) const { return lineText(scrollbackLines() + row); }

int TerminalModel::scrollbackLines() const { return int(d->scrollback.size()); }

TerminalCell TerminalModel::cellAt(int line, int column) const { return d->convert(d->rawCell(line, column)); }

// Empty cells become spaces and trailing spaces are cut. A wide character takes two columns but
// appears once, so positions in the result are not column numbers.
QString TerminalModel::lineText(int line) const {
    QString out;
    const int cols = columns();
    for (int c = 0; c < cols; ++c) {
        const VTermScreenCell raw = d->rawCell(line, c);
        if (raw.chars[0] == uint32_t(-1)) continue;
        if (raw.chars[0] == 0) {
            out += QLatin1Char(' ');
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i) {
            const char32_t ch = raw.chars[i];
            out += QString::fromUcs4(&ch, 1);
        }
    }
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

QString TerminalModel::text(QPoint from, QPoint to) const {
    if (to.y() < from.y() || (to.y() == from.y() && to.x() < from.x())) std::swap(from, to);
    QStringList lines;
    for (int line = from.y(); line <= to.y(); ++line) {
        QString full;
        // Column-exact: build the line cell by cell so the range cuts at columns.
        const int first = line == from.y() ? from.x() : 0;
        const int last = line == to.y() ? to.x() : columns() - 1;
        for (int c = std::max(0, first); c <= std::min(last, columns() - 1); ++c) {
            const TerminalCell cell = cellAt(line, c);
            // The second half of a wide character adds nothing, so a range that starts on it
            // leaves that character out.
            if (cell.width == 0) continue;
            full += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        }
        while (full.endsWith(QLatin1Char(' '))) full.chop(1);
        lines.append(full);
    }
    return lines.join(QLatin1Char('\n'));
}

// Given as column and screen row, without the scrollback; add scrollbackLines to the row before
// using it with cellAt.
QPoint TerminalModel::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(d->state, &pos);
    return {pos.col, pos.row};
}

bool TerminalModel::cursorVisible() const { return d->cursorVisible; }

bool TerminalModel::alternateScreen() const { return d->altScreen; }

// The background is made opaque and stored first, because a translucent foreground is blended over
// it. White at half alpha on black becomes mid grey.
void TerminalModel::setDefaultColors(const QColor& foreground, const QColor& background) {
    d->background = QColor(background.rgb());
    d->foreground = foreground.alpha() == 255 ? foreground : mixed(QColor(foreground.rgb()), d->background, foreground.alphaF());
    d->applyDefaultColors();
    d->damaged = true;
    flushSignals();
}

QColor TerminalModel::defaultForeground() const { return d->foreground; }

QColor TerminalModel::defaultBackground() const { return d->background; }

// Indexes outside 0 to 255 are clamped, so 300 reads entry 255.
QColor TerminalModel::paletteColor(int index) const {
    VTermColor c{};
    vterm_state_get_palette_color(d->state, std::clamp(index, 0, 255), &c);
    vterm_screen_convert_color_to_rgb(d->screen, &c);
    return QColor(c.rgb.red, c.rgb.green, c.rgb.blue);
}

// Shares translate with sendKey, so the two agree on which keys count as input, but sends nothing.
bool TerminalModel::producesInput(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    return translate(key, modifiers, text).has_value();
}

bool TerminalModel::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const auto stroke = translate(key, modifiers, text);
    if (!stroke) return false;
    if (stroke->key != VTERM_KEY_NONE) {
        vterm_keyboard_key(d->vt, stroke->key, stroke->modifiers);
    } else {
        // One press can yield several characters, for example from an input method; each gets the
        // same modifiers.
        for (const char32_t c : stroke->chars) vterm_keyboard_unichar(d->vt, uint32_t(c), stroke->modifiers);
    }
    flushSignals();
    return true;
}

// Sends text as if typed, with line ends as carriage returns, which is what the Return key sends.
// Empty text returns early, so no empty pair of paste markers goes out.
void TerminalModel::paste(const QString& text) {
    if (text.isEmpty()) return;
    QString normalised = text;
    // CR LF pairs must be replaced before single line feeds, otherwise each pair would become two
    // carriage returns.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // libvterm writes the paste markers only if the remote program has turned bracketed paste on.
    vterm_keyboard_start_paste(d->vt);
    for (const char32_t c : normalised.toStdU32String()) {
        if (c == U'\r') {
            // Goes into the same buffer that onOutput fills, so it keeps its place between the
            // characters around it.
            d->output.append('\r');
            continue;
        }
        vterm_keyboard_unichar(d->vt, uint32_t(c), VTERM_MOD_NONE);
    }
    vterm_keyboard_end_paste(d->vt);
    flushSignals();
}

// Emits what the callbacks gathered: bytes to send first, then clipboard requests and bells, and
// damage last. However many changes were made, damaged is emitted at most once per call.
void TerminalModel::flushSignals() {
    // Taken out before emitting: a slot may call back into the model.
    const QByteArray output = std::exchange(d->output, {});
    const QList<QByteArray> clipboard = std::exchange(d->clipboard, {});
    const int bells = std::exchange(d->bells, 0);
    const bool wasDamaged = std::exchange(d->damaged, false);
    if (!output.isEmpty()) emit bytesToSend(output);
    for (const QByteArray& bytes : clipboard) emit clipboardCopyRequested(bytes);
    for (int i = 0; i < bells; ++i) emit bellRang();
    if (wasDamaged) emit damaged();
}

} // namespace tolvik
