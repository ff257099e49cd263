/*
 * Holds at most one short message at a time and shows it as a capsule near the bottom of a host
 * widget. ToastCenter::show() stores the toast, signals the change and starts the timer that
 * removes it. ToastOverlay answers the signal in centerChanged(): it copies the toast into
 * m_shown, lays out the strip and starts a spring, m_appear for coming and going or m_morph for a
 * replacement. m_shown outlives the centre's toast, so the text can still be painted while the
 * capsule leaves.
 */
#include "ui-kit/Toast.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace tolvik {

namespace {
constexpr double kPadH = 16, kPadV = 11, kSpacing = 9, kBottomGap = 28;
constexpr double kLineGap = 2;
// Room beside the capsule for its shadow (radius 12, 4 down) and its entrance travel.
constexpr double kShadowRoom = 20;
} // namespace

// ---- centre ----

ToastCenter::ToastCenter(QObject* parent) : QObject(parent) {}
ToastCenter::~ToastCenter() = default;

// Errors stay almost twice as long as the other kinds, leaving more time to read them.
std::chrono::milliseconds ToastCenter::duration(Kind kind) {
    return kind == Kind::error ? std::chrono::milliseconds(4000) : std::chrono::milliseconds(2200);
}

QString ToastCenter::symbol(Kind kind) {
    switch (kind) {
    case Kind::success: return QStringLiteral("checkmark.circle.fill");
    case Kind::error: return QStringLiteral("xmark.octagon.fill");
    case Kind::info: return QStringLiteral("info.circle.fill");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks a case.
    return {};
}

QColor ToastCenter::color(Kind kind) {
    switch (kind) {
    case Kind::success: return systemColor(SystemColor::green);
    case Kind::error: return systemColor(SystemColor::red);
    case Kind::info: return Brand::accent();
    }
    return Qt::white;
}

void ToastCenter::show(const QString& message, Kind kind) {
    setCurrent(Toast{QUuid::createUuid(), message, kind});
    m_dismiss.reset(); // only the newest toast's timer may clear it
    // The timer's callback may run after the centre is gone; the guarded pointer is then null and
    // nothing happens.
    QPointer<ToastCenter> self(this);
    m_dismiss = KitClock::current().singleShot(duration(kind), [self] {
        if (self) self->setCurrent(std::nullopt);
    });
}

// The dismiss timer is left alone: when it fires, setCurrent() finds no toast to remove and
// returns without a signal. A show() before that replaces it.
void ToastCenter::clear() { setCurrent(std::nullopt); }

void ToastCenter::setCurrent(std::optional<Toast> toast) {
    if (toast == m_current) return;
    // Stored before the signal, because the overlay reads current() from within its slot.
    m_current = std::move(toast);
    emit currentChanged();
}

// ---- overlay ----

ToastOverlay::ToastOverlay(QWidget* host, ToastCenter* center) : QWidget(host), m_center(center) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    m_appear = new SpringAnimator(this, 0.0, [this] {
        // The exit is over once the spring rests at zero with no toast in the centre. The last
        // condition matters because an entrance also begins at zero and must not be hidden.
        if (m_appear->value() <= 0.001 && !m_appear->isAnimating() && !(m_center && m_center->current())) {
            m_shown.reset();
            hide();
        }
        updateMask();
        update();
    });
    m_morph = new SpringAnimator(this, 0.0, [this] { relayout(); });
    host->installEventFilter(this);
    connect(center, &ToastCenter::currentChanged, this, &ToastOverlay::centerChanged);
    hide();
    // Picks up a toast that was already current before this overlay was connected.
    centerChanged();
}

ToastOverlay* toasts(QWidget* host, ToastCenter* center) { return new ToastOverlay(host, center); }

QFont ToastOverlay::messageFont() { return KitFonts::system(12, QFont::Medium); }

// Breaks the message greedily, measuring from the start of each line. With room for six equally
// wide characters, "copied the file" gives "copied", "the" and "file"; being more than two lines,
// it returns "copied" and a second line that ends in an ellipsis.
QList<VisibleText> ToastOverlay::lines(const QString& message, const QFont& font, qreal maxWidth) {
    const QFontMetricsF fm(font);
    // Wrap every paragraph at spaces (inside a word when one word is too wide), never inside
    // a mark: a cut that falls in one moves before it.
    QList<VisibleText> wrapped;
    for (QStringView paragraph : QStringView(message).split(QLatin1Char('\n'))) {
        const VisibleText shown = visibleText(paragraph);
        const QString& text = shown.text;
        qsizetype from = 0;
        while (fm.horizontalAdvance(text.mid(from)) > maxWidth) {
            // Shortens the line one character at a time until it fits, but never below one, so
            // there is something to place even when maxWidth is narrower than a single character.
            qsizetype cut = text.size() - from;
            while (cut > 1 && fm.horizontalAdvance(text.mid(from, cut)) > maxWidth) --cut;
            // Looks one character past the cut, so a word that exactly fills the line is kept
            // whole when a space follows it. In the example, cut is 6 and the space is found at
            // index 6.
            const qsizetype space = QStringView(text).mid(from, cut + 1).lastIndexOf(QLatin1Char(' '));
            // Without a space (-1) the word itself is cut; a space at 0 is passed over because it
            // would give an empty line.
            if (space > 0) cut = space;
            const qsizetype end = lineEndOutsideMarks(shown.marks, from, from + cut);
            wrapped.append(visibleTextPart(shown, from, end));
            from = end;
            while (from < text.size() && text.at(from) == QLatin1Char(' ')) ++from; // never a mark's: one starts with ⟨ or →
        }
        wrapped.append(visibleTextPart(shown, from, text.size()));
    }
    if (wrapped.size() <= 2) return wrapped;
    // Two lines at most: the second ends in an ellipsis, cut before a mark rather than in it.
    return {wrapped.at(0), visibleLineGoingOn(wrapped.at(1), font, maxWidth)};
}

double ToastOverlay::appearance() const { return m_appear->value(); }

void ToastOverlay::centerChanged() {
    const std::optional<ToastCenter::Toast> now = m_center ? m_center->current() : std::nullopt;
    if (now) {
        // Has to be read before m_shown is overwritten below, or a first toast would look like a
        // replacement.
        const bool replacing = m_shown.has_value() && isVisible();
        m_shown = now;
        relayout();
        show();
        raise();
        if (replacing) {
            // In place: the capsule's content changes with a bouncy spring of its size.
            m_morph->setValue(0.0);
            m_morph->animateTo(1.0, Animation::pandel::bouncy());
        } else {
            // A fresh toast enters at full scale, and updateMask() needs this spring at 1 before
            // it sets the mask.
            m_morph->setValue(1.0);
            // With reduce motion the entrance is a plain fade: no travel (see paintEvent).
            m_appear->animateTo(1.0, Animation::pandel::bouncy(), 0, /*honourReduceMotion=*/false);
        }
    } else if (m_shown) {
        m_appear->animateTo(0.0, Animation::pandel::bouncy(), 0, /*honourReduceMotion=*/false);
        // When the spring has nothing left to animate, the exit is finished here rather than in
        // its callback.
        if (!m_appear->isAnimating()) {
            m_shown.reset();
            hide();
        }
    }
}

// The capsule at rest, in the strip's coordinates. With a line height of 15 and a text 100 wide it
// is 16 + 15 + 9 + 100 + 16 = 156 wide and 11 + 15 + 11 = 37 high; a second line makes it 54.
// Clicks, mask and painting all start from this rectangle.
QRectF ToastOverlay::capsuleRect() const {
    if (m_lines.isEmpty()) return {};
    const QFontMetricsF fm(messageFont());
    double textW = 0;
    for (const VisibleText& l : m_lines) textW = std::max(textW, fm.horizontalAdvance(l.text));
    const double icon = fm.height();
    const double textH = m_lines.size() * fm.height() + (m_lines.size() - 1) * kLineGap;
    const double w = kPadH * 2 + icon + kSpacing + textW;
    const double h = kPadV * 2 + std::max(icon, textH);
    return QRectF((width() - w) / 2, kShadowRoom, w, h);
}

void ToastOverlay::relayout() {
    QWidget* host = parentWidget();
    if (!host || !m_shown) return;
    // A host 600 wide leaves 600 - 72 - 120 = 408 for the text; below 272 the floor of 80 takes
    // over.
    const double maxText = std::max(80.0, host->width() - 2 * (kShadowRoom + kPadH) - 120);
    m_lines = lines(m_shown->message, messageFont(), maxText);
    const QFontMetricsF fm(messageFont());
    // The same height formula stands in capsuleRect() and paintEvent(); the three have to change
    // together, or the text leaves the middle of the capsule.
    const double textH = m_lines.size() * fm.height() + (m_lines.size() - 1) * kLineGap;
    const int capsuleH = int(std::ceil(kPadV * 2 + std::max(fm.height(), textH)));
    const int h = capsuleH + int(kShadowRoom) * 2;
    // The strip spans the host's width and keeps shadow room above and below. For a capsule 37
    // high it is 77 high and starts 85 above the host's bottom, which puts the capsule's lower
    // edge exactly kBottomGap (28) above it.
    setGeometry(0, host->height() - int(kBottomGap) - h + int(kShadowRoom), host->width(), h);
    updateMask();
    update();
}

void ToastOverlay::updateMask() {
    // At rest only the capsule (and its shadow's edge) takes clicks, so the controls
    // beside it in the strip stay usable; while it moves the strip is left unmasked.
    if (m_shown && !m_appear->isAnimating() && m_appear->value() >= 1.0 && m_morph->value() >= 1.0) {
        // The margins follow the shadow painted below, radius 12 and moved 4 down: 12 - 4 = 8
        // above, 12 + 4 = 16 below. A mask clips painting too, so a larger shadow needs larger
        // margins.
        setMask(capsuleRect().adjusted(-12, -8, 12, 16).toAlignedRect());
    } else {
        clearMask();
    }
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    // A child added to the host is stacked on top of its siblings, so a visible toast raises
    // itself again.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) raise();
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::mousePressEvent(QMouseEvent* e) {
    if (capsuleRect().contains(e->position()) && m_center) {
        m_center->clear();
        return;
    }
    // A press beside the capsule is passed on to the host.
    e->ignore();
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    if (!m_shown) return;
    const QRectF capsule = capsuleRect();
    if (capsule.isEmpty()) return;
    const double a = m_appear->value();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Move in from the bottom edge with a fade; with reduce motion only the fade.
    p.setOpacity(std::clamp(a, 0.0, 1.0));
    // At 0 a capsule 37 high is drawn 37 + 28 = 65 lower, just below the host's bottom edge. The
    // unclamped value is used, so a spring that overshoots 1 carries the capsule a little above
    // its place, while the opacity stays within range.
    if (!ReduceMotion::enabled()) p.translate(0, (1.0 - a) * (capsule.height() + kBottomGap));
    const double m = m_morph->value();
    if (m < 1.0) {
        // Scales about the capsule's centre, from 0.94 at the start through 0.97 halfway to full
        // size; the two translations keep the centre in place.
        const QPointF c = capsule.center();
        const double s = 0.94 + 0.06 * m;
        p.translate(c);
        p.scale(s, s);
        p.translate(-c);
    }
    const QColor kind = ToastCenter::color(m_shown->kind);
    KitPaint::shadow(p, capsule, capsule.height() / 2, QColor(0, 0, 0, 77), 12, QPointF(0, 4));
    const QPainterPath shape = KitPaint::capsule(capsule);
    // A thin dark material: the backdrop shows through, the text stays readable.
    p.fillPath(shape, QColor(28, 26, 40, 215));
    p.fillPath(shape, QColor(255, 255, 255, 14));
    QColor rim = kind;
    rim.setAlphaF(0.4);
    p.setPen(QPen(rim, 1));
    // Inset by half the pen's width, so the one-pixel rim lies wholly inside the filled shape.
    p.drawPath(KitPaint::capsule(capsule.adjusted(0.5, 0.5, -0.5, -0.5)));
    const QFont font = messageFont();
    const QFontMetricsF fm(font);
    const double icon = fm.height();
    Symbols::paint(p, QRectF(capsule.left() + kPadH, capsule.center().y() - icon / 2, icon, icon),
                   ToastCenter::symbol(m_shown->kind), kind);
    p.setFont(font);
    p.setPen(Qt::white);
    const double textH = m_lines.size() * fm.height() + (m_lines.size() - 1) * kLineGap;
    // Centres the block of lines vertically. y is the top of a line, not its baseline, as
    // QTextLayout draws from the top left corner.
    double y = capsule.center().y() - textH / 2;
    for (const VisibleText& line : m_lines) {
        QTextLayout layout;
        layOutVisibleText(layout, line, font);
        layout.draw(&p, QPointF(capsule.left() + kPadH + icon + kSpacing, y));
        y += fm.height() + kLineGap;
    }
}

} // namespace tolvik
