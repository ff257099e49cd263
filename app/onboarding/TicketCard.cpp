#include "app/onboarding/TicketCard.h"

#include "app/onboarding/TicketPieces.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tolvik {

namespace {

QColor inkAt(double opacity) {
    QColor c = TicketInk::ink();
    c.setAlphaF(float(opacity));
    return c;
}

QFont tracked(QFont f, double tracking) {
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

QLabel* printed(QWidget* parent, const QFont& font, const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

QFont numberFont() { return KitFonts::system(11, QFont::ExtraBold, FontDesign::monospaced); }
QFont titleFont() { return KitFonts::system(13.5, QFont::Bold, FontDesign::rounded); }
QFont bodyFont(bool titled) { return KitFonts::system(12.5, titled ? QFont::Normal : QFont::Medium); }
QFont tallyFont(bool heavy) {
    return KitFonts::system(11, heavy ? QFont::ExtraBold : QFont::DemiBold, FontDesign::monospaced);
}

constexpr double kTallySpacing = 6;

} // namespace

// ---- TearLine ----

TearLine::TearLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TearLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(inkAt(0.35), 1, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({4, 4});
    p.setPen(pen);
    p.drawPath(Line::path(QRectF(rect())));
}

// ---- TicketRow ----

TicketRow::TicketRow(qsizetype index, WhatsNewItem item, QWidget* parent)
    : QWidget(parent), m_index(index), m_item(std::move(item)) {
    m_number = printed(this, numberFont(), TicketInk::redInk());
    m_number->setText(ownText(TicketText::number(index)));
    m_number->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_heading = new QWidget(this);
    m_symbol = printed(m_heading, KitFonts::system(11, QFont::DemiBold), inkAt(0.7));
    const int side = int(std::ceil(QFontMetricsF(m_symbol->font()).height()));
    m_symbol->setFixedSize(side, side);
    m_title = printed(m_heading, titleFont(), TicketInk::ink());
    m_title->setWordWrap(true);
    QBoxLayout* heading = TicketLabelStyle::layout(m_symbol, m_title);
    heading->setStretchFactor(m_title, 1); // a long title wraps inside the row
    m_heading->setLayout(heading);

    m_body = printed(this, bodyFont(true), TicketInk::ink());
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(m_heading);
    column->addWidget(m_body);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_number, 0, Qt::AlignTop);
    row->addLayout(column, 1);

    setFocusPolicy(Qt::NoFocus);
    // The entrance paints a grab() of the row, and grab() lays the palette's window colour
    // under it: keep that clear, or the row flashes as a dark block on the paper.
    QPalette clear = palette();
    clear.setBrush(QPalette::Window, Qt::transparent);
    setPalette(clear);
    // The title moves inside its heading without the row changing size: follow it.
    m_title->installEventFilter(this);
    m_heading->installEventFilter(this);
    retranslate();
}

bool TicketRow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_title || watched == m_heading) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        alignNumber();
    return QWidget::eventFilter(watched, event);
}

void TicketRow::retranslate() {
    const TicketItemText text = TicketText::split(l10n(m_item.text.toStdString()));
    const bool titled = text.title.has_value();
    m_heading->setVisible(titled);
    if (titled) {
        m_title->setText(ownText(*text.title));
        const int side = m_symbol->width();
        const qreal dpr = devicePixelRatioF();
        QPixmap icon = Symbols::pixmap(m_item.icon, side, inkAt(0.7), dpr);
        m_symbol->setPixmap(icon);
    }
    m_body->setText(ownText(text.body)); // our release notes
    m_body->setFont(bodyFont(titled));
    QPalette pal = m_body->palette();
    pal.setColor(QPalette::WindowText, inkAt(titled ? 0.72 : 0.85));
    m_body->setPalette(pal);
    // Read as one: number, title and body together.
    setAccessibleName(QStringList{number(), title(), body()}.join(QLatin1Char(' ')).simplified());
    alignNumber();
}

QString TicketRow::number() const { return m_number->text(); }
QString TicketRow::title() const { return m_heading->isVisibleTo(this) ? m_title->text() : QString(); }
QString TicketRow::body() const { return m_body->text(); }
bool TicketRow::showsSymbol() const { return m_heading->isVisibleTo(this); }

void TicketRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    alignNumber();
}

void TicketRow::alignNumber() {
    // The number sits on the first line's baseline: the title's when there is one, else
    // the body's. The heading centres its title; both start at the column's top.
    const double numberAscent = QFontMetricsF(m_number->font()).ascent();
    double firstAscent = QFontMetricsF(m_body->font()).ascent();
    if (m_heading->isVisibleTo(this)) {
        const QFontMetricsF fm(m_title->font());
        const double headingHeight = std::max<double>(fm.height(), m_symbol->height());
        // Before the first layout: a one-line title centred beside its symbol.
        const double titleTop = m_heading->y() + (m_title->height() > 1 ? m_title->y() : (headingHeight - fm.height()) / 2);
        firstAscent = std::max(0.0, titleTop) + fm.ascent();
    }
    const int top = std::max(0, int(std::lround(firstAscent - numberAscent)));
    if (m_number->contentsMargins().top() != top) m_number->setContentsMargins(0, top, 0, 0);
}

// ---- TallyRow ----

TallyRow::TallyRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TallyRow::setTally(const TicketTally& tally) {
    m_tally = tally;
    setAccessibleName(tally.label + QLatin1Char(' ') + tally.value);
    updateGeometry();
    update();
}

QSize TallyRow::sizeHint() const {
    const QFontMetricsF label(tallyFont(false)), value(tallyFont(true));
    const double w = label.horizontalAdvance(m_tally.label) + value.horizontalAdvance(m_tally.value) + 2 * kTallySpacing + 40;
    return {int(std::ceil(w)), int(std::ceil(std::max(label.height(), value.height())))};
}

QSize TallyRow::minimumSizeHint() const {
    const QSize s = sizeHint();
    return {s.width() - 40, s.height()};
}

void TallyRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont labelFont = tallyFont(false), valueFont = tallyFont(true);
    const QFontMetricsF lm(labelFont), vm(valueFont);
    // One baseline for both texts (the taller one's ascent from the top).
    const double baseline = std::max(lm.ascent(), vm.ascent());
    const double labelW = lm.horizontalAdvance(m_tally.label);
    const double valueW = vm.horizontalAdvance(m_tally.value);
    p.setPen(TicketInk::ink());
    p.setFont(labelFont);
    p.drawText(QPointF(0, baseline), ownText(m_tally.label));
    p.setFont(valueFont);
    p.drawText(QPointF(width() - valueW, baseline), ownText(m_tally.value));
    // The leader's 1-point frame stands on the baseline; the rule runs through its middle.
    const QRectF leader(labelW + kTallySpacing, baseline - 1, width() - valueW - labelW - 2 * kTallySpacing, 1);
    if (leader.width() > 0) {
        QPen pen(inkAt(0.35), 1, Qt::CustomDashLine, Qt::FlatCap);
        pen.setDashPattern({1, 3});
        p.setPen(pen);
        p.drawPath(Line::path(leader));
    }
}

// ---- TicketCard ----

TicketCard::TicketCard(WhatsNewEntry entry, QWidget* parent) : QWidget(parent), m_entry(std::move(entry)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Shop header.
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    auto* shop = printed(this, tracked(KitFonts::system(16, QFont::ExtraBold, FontDesign::monospaced), 3),
                         TicketInk::ink(), Qt::AlignHCenter);
    shop->setText(QStringLiteral("TOLVIK & CO.")); // the shop's name, the same in every language
    m_tagline = printed(this, tracked(KitFonts::system(9, QFont::DemiBold, FontDesign::monospaced), 1.6), inkAt(0.6),
                        Qt::AlignHCenter);
    m_number = printed(this, KitFonts::system(10, QFont::Bold, FontDesign::monospaced), TicketInk::ink(), Qt::AlignHCenter);
    m_number->setContentsMargins(0, 6, 0, 0);
    header->addWidget(shop);
    header->addWidget(m_tagline);
    header->addWidget(m_number);
    column->addLayout(header);

    column->addWidget(new TearLine(this));

    auto* items = new QVBoxLayout;
    items->setSpacing(14);
    for (qsizetype i = 0; i < m_entry.items.size(); ++i) {
        auto* row = new TicketRow(i, m_entry.items.at(i));
        m_rows.append(row);
        CascadeModifier* entrance = cascade(row, TicketText::entranceDelay(i), TicketText::entranceDistance);
        entrance->setParent(this);
        m_entrances.append(entrance);
        items->addWidget(entrance);
    }
    column->addLayout(items);

    column->addWidget(new TearLine(this));

    m_tallyBlock = new QWidget(this);
    auto* tally = new QVBoxLayout(m_tallyBlock);
    tally->setContentsMargins(0, 0, 0, 0);
    tally->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto* row = new TallyRow(m_tallyBlock);
        m_tallies.append(row);
        tally->addWidget(row);
    }
    column->addWidget(m_tallyBlock);
    m_tallyBlock->installEventFilter(this);

    m_closing = printed(this, KitFonts::system(10, QFont::Medium, FontDesign::monospaced), inkAt(0.55), Qt::AlignHCenter);
    m_closing->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_closing);

    // Over everything, so it prints across the tear line above the tally too.
    m_stamp = new InkStamp(QString(), TicketInk::redInk(), this);
    m_stamp->raise();

    retranslate();
}

QString TicketCard::ticketNumber() const { return m_number->text(); }

void TicketCard::retranslate() {
    m_tagline->setText(l10n("FINE TAILORING FOR CLUSTERS"));
    m_number->setText(ownText(l10n("TICKET #%@", m_entry.version)));
    const QList<TicketTally> tallies = TicketText::tallies(m_entry);
    for (qsizetype i = 0; i < m_tallies.size() && i < tallies.size(); ++i) m_tallies[i]->setTally(tallies[i]);
    m_closing->setText(l10n("New is always better. True story."));
    for (TicketRow* row : m_rows) row->retranslate();
    m_stamp->setText(l10n("LEGENDARY"));
    placeStamp();
}

bool TicketCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tallyBlock && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeStamp();
    return QWidget::eventFilter(watched, event);
}

void TicketCard::placeStamp() {
    // The stamp's top trailing corner at the tally block's, then 40 left and 6 up.
    const QSizeF size = InkStamp::frameSize(m_stamp->text());
    const QRectF block(m_tallyBlock->geometry());
    const QPointF topRight = QPointF(block.right() + 1, block.top()) + QPointF(-40, -6);
    m_stamp->placeFrame(QRectF(QPointF(topRight.x() - size.width(), topRight.y()), size));
    m_stamp->raise();
}

} // namespace tolvik
