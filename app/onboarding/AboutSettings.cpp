#include "app/onboarding/AboutSettings.h"

#include "app/logs/LogWidgets.h"
#include "app/onboarding/TourParts.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFont segmentFont(bool selected) { return KitFonts::system(12, selected ? QFont::DemiBold : QFont::Medium); }
QFont wideTitleFont(qreal size) { return KitFonts::system(size, QFont::DemiBold, FontDesign::rounded); }
constexpr qreal wideTitleSize = 12;
constexpr qreal wideSymbolSize = 13;
constexpr qreal wideSpacing = 6;
constexpr qreal widePaddingH = 10;
constexpr qreal widePaddingV = 10;

} // namespace

AboutHitArea::AboutHitArea(qreal focusRadius, QColor focusColor, QWidget* parent)
    : QAbstractButton(parent), m_radius(focusRadius), m_color(std::move(focusColor)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void AboutHitArea::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 1.5));
    p.drawPath(KitPaint::continuousRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), m_radius));
}

QLabel* aboutSectionHeader(QWidget* parent) {
    auto* header = new PlainLabel(parent);
    QFont font = KitFonts::system(10, QFont::ExtraBold, FontDesign::monospaced);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    header->setFont(font);
    colour(header, white(0.45));
    return header;
}

// ---- language picker ----

AboutLanguagePicker::AboutLanguagePicker(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto cases = AppLanguage::allCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const AppLanguage language = cases[i];
        const std::string_view label = language.label();
        const QString text = QString::fromUtf8(label.data(), qsizetype(label.size()));
        auto* segment = new AboutHitArea(6, withAlpha(Brand::accent(), 0.8), this);
        segment->setText(ownText(text)); // a language's own name
        segment->setAccessibleName(text);
        connect(segment, &QAbstractButton::clicked, this, [this, language] { emit chosen(language); });
        m_segments[i] = segment;
    }
}

void AboutLanguagePicker::setCurrent(AppLanguage language) {
    m_current = language;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setAccessibleDescription(AppLanguage::allCases()[i] == language ? QStringLiteral("selected")
                                                                                       : QString());
    }
    update();
}

QAbstractButton* AboutLanguagePicker::segment(AppLanguage language) const {
    const auto cases = AppLanguage::allCases();
    const auto it = std::find(cases.begin(), cases.end(), language);
    return m_segments[std::size_t(it - cases.begin())];
}

QSize AboutLanguagePicker::sizeHint() const {
    const QFontMetricsF m(segmentFont(true));
    double widest = 0;
    for (const QAbstractButton* s : m_segments) widest = std::max(widest, m.horizontalAdvance(s->text()));
    return {int(std::ceil((widest + 20) * 4)), 26};
}

void AboutLanguagePicker::resizeEvent(QResizeEvent*) {
    const double w = width() / 4.0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setGeometry(int(std::round(w * double(i))), 0, int(std::round(w * double(i + 1))) - int(std::round(w * double(i))),
                                   height());
    }
}

void AboutLanguagePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(KitPaint::continuousRect(track, 7), white(0.07));
    p.setPen(QPen(white(0.10), 1));
    p.drawPath(KitPaint::continuousRect(track, 7));
    const auto cases = AppLanguage::allCases();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const QRectF r(m_segments[i]->geometry());
        const bool selected = cases[i] == m_current;
        if (selected) {
            const QRectF plate = r.adjusted(2, 2, -2, -2);
            p.fillPath(KitPaint::continuousRect(plate, 5), white(0.20));
            p.setPen(QPen(white(0.12), 0.5));
            p.drawPath(KitPaint::continuousRect(plate, 5));
        } else if (i > 0 && cases[i - 1] != m_current) {
            p.setPen(QPen(white(0.12), 1));
            p.drawLine(QPointF(r.left(), r.top() + 7), QPointF(r.left(), r.bottom() - 7));
        }
        p.setFont(segmentFont(selected));
        p.setPen(white(selected ? 1.0 : 0.7));
        p.drawText(r, Qt::AlignCenter, ownText(m_segments[i]->text()));
    }
}

// ---- switch ----

AboutSwitch::AboutSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AboutSwitch::setOn(bool on) {
    m_on = on;
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    update();
}

void AboutSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.fillPath(KitPaint::capsule(track), m_on ? Brand::accent() : white(0.16));
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(Brand::accent(), 0.8), 1.5));
        p.drawPath(KitPaint::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
    const double knob = track.height() - 3;
    const double x = m_on ? track.right() - 1.5 - knob : track.left() + 1.5;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    p.setBrush(QColor(250, 250, 252));
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

// ---- tool row ----

class AboutToolRowView::Icon final : public QWidget {
public:
    explicit Icon(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }
    void set(QString symbol, QColor tint) {
        m_symbol = std::move(symbol);
        m_tint = std::move(tint);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::continuousRect(QRectF(rect()), 8), withAlpha(m_tint, 0.15));
        Symbols::paint(p, QRectF(7, 7, 12, 12), m_symbol, m_tint);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

AboutToolRowView::AboutToolRowView(AIProviderKind kind, QWidget* parent) : QWidget(parent) {
    m_row.kind = kind;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    m_icon = new Icon(this);
    row->addWidget(m_icon);
    m_name = new VisibleTextLabel(QString(), KitFonts::system(12, QFont::DemiBold), white(1), this);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_spinner = new SmallSpinner(this);
    row->addWidget(m_spinner);
    m_status = new MiddleElidedText(KitFonts::system(11), white(0.35), this);
    row->addWidget(m_status);
    m_recheck = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_recheck->setSymbol(QStringLiteral("arrow.clockwise"));
    m_recheck->setFont(KitFonts::system(11));
    m_recheck->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_recheck);
    m_switch = new AboutSwitch(this);
    row->addWidget(m_switch);
    connect(m_recheck, &QAbstractButton::clicked, this, [this] { emit recheckRequested(m_row.kind); });
    connect(m_switch, &QAbstractButton::clicked, this, [this] { emit toggleRequested(m_row.kind); });
    retranslate();
}

void AboutToolRowView::apply(const AboutToolRow& row) {
    m_row = row;
    m_icon->set(row.symbol, row.tint);
    m_name->setText(row.name);
    const bool rechecking = row.status == AboutToolRow::Status::rechecking;
    m_spinner->setVisible(rechecking);
    m_status->setVisible(!rechecking);
    if (row.status == AboutToolRow::Status::installed) {
        const QFont font = KitFonts::system(10, QFont::Normal, FontDesign::monospaced);
        m_status->setFont(font);
        m_status->setColor(white(0.4));
        m_status->setText(row.path); // cut in the middle at its width, every character shown
        m_status->setFixedWidth(std::min(m_status->sizeHint().width(), maxPathWidth));
    } else {
        m_status->setFont(KitFonts::system(11));
        m_status->setColor(white(0.35));
        m_status->setText(l10n("Not installed"));
        m_status->setFixedWidth(m_status->sizeHint().width());
    }
    m_recheck->setEnabled(row.recheckEnabled);
    m_recheck->setLabelColor(white(row.recheckEnabled ? 0.5 : 0.2));
    m_switch->setOn(row.switchOn);
    m_switch->setEnabled(row.switchEnabled);
    m_switch->setAccessibleName(row.name);
}

void AboutToolRowView::retranslate() {
    m_recheck->setToolTip(l10n("Re-check"));
    m_recheck->setAccessibleName(l10n("Re-check"));
    if (!m_row.name.isEmpty()) apply(m_row);
}

QWidget* AboutToolRowView::spinner() const { return m_spinner; }

QString AboutToolRowView::statusText() const {
    return m_status->isVisibleTo(this) ? m_status->shownText() : QString();
}

// ---- wide buttons ----

qreal AboutWideButtonStyle::fittingSize(const QString& title, qreal room) {
    const double natural = QFontMetricsF(wideTitleFont(wideTitleSize)).horizontalAdvance(title);
    if (natural <= room || natural <= 0) return wideTitleSize;
    return std::max(wideTitleSize * 0.85, wideTitleSize * room / natural);
}

QSize AboutWideButtonStyle::sizeFor(const KitButton& button) const {
    const QFontMetricsF m(wideTitleFont(wideTitleSize));
    const double title = m.horizontalAdvance(visibleText(button.text()).text);
    return QSize(int(std::ceil(wideSymbolSize + wideSpacing + title + 2 * widePaddingH)),
                 int(std::ceil(m.height() + 2 * widePaddingV)));
}

void AboutWideButtonStyle::paint(QPainter& p, const KitButton& button) const {
    const QRectF plate = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(plate, 12);
    p.fillPath(shape, withAlpha(m_tint, 0.14));
    p.setPen(QPen(withAlpha(m_tint, 0.40), 1));
    p.drawPath(shape);

    const qreal room = plate.width() - 2 * widePaddingH - wideSymbolSize - wideSpacing;
    const VisibleText shown = visibleText(button.text());
    const QFont font = wideTitleFont(fittingSize(shown.text, room));
    const VisibleText title = elidedVisibleText(shown, font, room);
    const double width = wideSymbolSize + wideSpacing + drawnWidth(title, font);
    double x = plate.center().x() - width / 2;
    const QColor ink = button.isEnabled() ? white(1) : white(0.4);
    Symbols::paint(p, QRectF(x, plate.center().y() - wideSymbolSize / 2, wideSymbolSize, wideSymbolSize),
                   button.symbol(), ink);
    x += wideSymbolSize + wideSpacing;
    p.setPen(ink);
    drawVisibleLine(p, QRectF(x, plate.top(), plate.right() - x, plate.height()), title, font, Qt::AlignLeft);
}

} // namespace tolvik
