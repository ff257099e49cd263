#include "app/onboarding/WhatsNewView.h"

#include "app/landing/MascotPieces.h"
#include "app/landing/TolvikMascot.h"
#include "app/onboarding/TicketCard.h"
#include "app/onboarding/TicketMascot.h"
#include "app/onboarding/WhatsNewParts.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tolvik {

namespace {

// The header's bow tie, 18 × 9, in the palette's third colour.
class HeaderBowTie final : public QWidget {
public:
    explicit HeaderBowTie(QWidget* parent) : QWidget(parent) {
        setFixedSize(18, 9);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BowTie::paint(p, QRectF(rect()), Brand::palette().value(2), Qt::black);
    }
};

// The release archive's pop-up button: the kit's chevron in place of the style's arrow.
class ArchivePicker final : public QComboBox {
public:
    explicit ArchivePicker(QWidget* parent) : QComboBox(parent) {}

    // The list is as wide as its longest row as the pop-up draws it, not only as the button.
    void showPopup() override {
        view()->setMinimumWidth(view()->sizeHintForColumn(0));
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QComboBox::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = 9;
        Symbols::paint(p, QRectF(width() - 8 - side - 2, (height() - side) / 2.0, side, side), QStringLiteral("chevron.down"),
                       QColor(255, 255, 255, 190));
    }
};

QFont closeFont() { return KitFonts::system(13, QFont::DemiBold); }
constexpr double kCloseGap = 8;
constexpr int kCloseMinWidth = 160;

} // namespace

WhatsNewView::WhatsNewView(const WhatsNewEntry& entry, QWidget* parent) : QWidget(parent), m_archive(entry) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    m_backdrop = new WhatsNewBackdrop(this);

    // Header bar: bow tie, title, the release archive.
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(24, 16, 24, 16);
    header->setSpacing(10);
    header->addWidget(new HeaderBowTie(m_header), 0, Qt::AlignVCenter);
    m_title = new PlainLabel(m_header);
    m_title->setFont(KitFonts::system(15, QFont::Bold, FontDesign::rounded));
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_picker = new ArchivePicker(m_header);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setFont(KitFonts::system(12, QFont::Medium));
    m_picker->setCursor(Qt::PointingHandCursor);
    // A pop-up button on the bar's glass: a faint rounded plate; the list opens on the kit's
    // pop-up panel.
    m_picker->setStyleSheet(QStringLiteral(
        "QComboBox { color: white; background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.16);"
        " border-radius: 7px; padding: 3px 8px 3px 10px; }"
        "QComboBox:hover { background: rgba(255,255,255,0.13); }"
        "QComboBox:focus { border-color: rgba(255,255,255,0.36); }"
        "QComboBox::drop-down { border: none; width: 18px; } QComboBox::down-arrow { image: none; width: 0; }"
        "QComboBox QAbstractItemView { color: white; background: transparent; border: none;"
        " padding: 5px 0px; outline: none; selection-background-color: %1; }")
                                .arg(Brand::accent().name()));
    header->addWidget(m_picker, 0, Qt::AlignVCenter);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        chooseVersion(m_picker->itemData(index).toString());
    });

    // The scrolling middle: the banner, then the ticket.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* middle = new QVBoxLayout(content);
    // The stage keeps its own side and bottom margins, room for the ticket's shadow.
    middle->setContentsMargins(0, 20, 0, 0);
    middle->setSpacing(22);
    m_hero = new WhatsNewHero(content);
    auto* heroRow = new QHBoxLayout;
    heroRow->setContentsMargins(24, 0, 24, 0);
    heroRow->addWidget(m_hero);
    middle->addLayout(heroRow);
    m_stage = new WhatsNewTicketStage(content);
    middle->addWidget(m_stage);
    middle->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget() turned it on: the backdrop shows through
    connect(m_hero->highFive(), &QAbstractButton::clicked, this, &WhatsNewView::highFive);

    // Footer bar: the close button between two flexible spaces. The button's glow room
    // gives the bar its padding.
    m_footer = new QWidget(this);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    m_close = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), m_footer);
    m_close->setFont(closeFont());
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::StrongFocus);
    footer->addWidget(m_close);
    footer->addStretch(1);
    connect(m_close, &QAbstractButton::clicked, this, &WhatsNewView::dismiss);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_scroll, 1);
    column->addWidget(m_footer);

    m_backdrop->lower();
    showShownRelease(false);
    retranslate();
}

QSize WhatsNewView::minimumSizeHint() const { return {sheetWidth, 320}; }

void WhatsNewView::retranslate() {
    m_title->setText(l10n("What's new"));
    m_picker->setAccessibleName(l10n("Release archive"));
    m_picker->setToolTip(l10n("Release archive"));
    fillArchive();
    m_hero->retranslate();
    if (TicketCard* card = m_stage->ticket()) card->retranslate();
    updateCloseLabel();
}

void WhatsNewView::fillArchive() {
    const QList<WhatsNewEntry> rows = m_archive.entries();
    const QString shown = m_archive.shownEntry().version;
    const QSignalBlocker quiet(m_picker);
    if (m_picker->count() != rows.size()) {
        m_picker->clear();
        for (const WhatsNewEntry& e : rows) m_picker->addItem(QString(), e.version);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) m_picker->setItemText(int(i), ownText(m_archive.optionLabel(rows[i].version))); // our own releases
    m_picker->setCurrentIndex(m_picker->findData(shown));
}

void WhatsNewView::updateCloseLabel() {
    const QString text = l10n("Challenge accepted");
    m_close->setAccessibleName(text);
    const QFontMetricsF fm(closeFont());
    const double icon = std::ceil(fm.ascent());
    const double natural = fm.horizontalAdvance(visibleText(text).text) + kCloseGap + icon;
    const QSize size(int(std::ceil(std::max<double>(natural, kCloseMinWidth))), int(std::ceil(fm.height())));
    m_close->setLabelPainter(
        [text, icon, natural](QPainter& p, const QRectF& r) {
            const QFont font = closeFont();
            const QFontMetricsF fm(font);
            const double left = r.center().x() - natural / 2;
            p.setPen(Qt::white);
            drawVisibleLine(p, QRectF(left, r.top(), natural - icon - kCloseGap, r.height()), visibleText(text), font,
                            Qt::AlignLeft);
            Symbols::paint(p, QRectF(left + natural - icon, r.center().y() - icon / 2, icon, icon),
                           QStringLiteral("arrow.right"), QColor(Qt::white));
        },
        size);
    m_close->updateGeometry();
}

void WhatsNewView::showShownRelease(bool animated) {
    const WhatsNewEntry shown = m_archive.shownEntry();
    m_hero->showRelease(shown, m_archive.isInstalled(shown.version));
    m_stage->showTicket(new TicketCard(shown), animated);
    fillArchive();
}

void WhatsNewView::chooseVersion(const QString& version) {
    const QString before = m_archive.shownEntry().version;
    m_archive.select(version);
    if (m_archive.shownEntry().version == before) {
        fillArchive();
        return;
    }
    // Picked outside any animation when reduce motion is on: the new ticket just stands.
    showShownRelease(!ReduceMotion::enabled());
}

void WhatsNewView::highFive() {
    ++m_boops;
    m_hero->mascot()->setBoops(m_boops);
    m_hero->bubble()->setBoops(m_boops, !ReduceMotion::enabled());
}

void WhatsNewView::dismiss() {
    emit dismissRequested();
    SheetHost* host = SheetHost::of(this);
    if (host && host->isPresenting(this)) host->dismiss(this);
}

void WhatsNewView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void WhatsNewView::keyPressEvent(QKeyEvent* e) {
    const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
    if (plain && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

void WhatsNewView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_backdrop->setGeometry(rect());
    m_backdrop->setBands(m_header->height(), m_footer->height());
}

void WhatsNewView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_backdrop->setBands(m_header->height(), m_footer->height());
    if (m_focused) return;
    m_focused = true;
    // Return is the close button's: it starts with the focus.
    m_close->setFocus(Qt::OtherFocusReason);
}

} // namespace tolvik
