/*
 * Builds the About sheet and keeps it in step with the app's state. The constructor assembles the
 * widgets, wires them and fills them once; after that a click goes out to AppState,
 * LanguageSettings or the updater, and their change signals lead back to refreshRows(), the picker
 * or refreshUpdateButton(). Which re-checks are running is kept here, in m_refreshing. The
 * business card is a child of the sheet itself, laid over an empty slot in the column, so it has
 * to be moved along whenever the slot moves.
 */
#include "app/onboarding/AboutView.h"

#include "app/onboarding/AboutCard.h"
#include "app/onboarding/AboutSettings.h"
#include "app/state/Updater.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"
#include "app/state/WhatsNew.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

constexpr int outerPadding = 28; // above the card and below the copyright line
constexpr int sectionSpacing = 20;
constexpr int cardTopPadding = 8;
constexpr int closePadding = 14;
constexpr int closeSymbol = 18;

QVBoxLayout* stack(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

const QString AboutView::copyright = QStringLiteral("© 2026 Tolvik Kube. All rights reserved.");

AboutView::AboutView(AppState& state, LanguageSettings& language, Updater* updater, AboutActions actions,
                     QWidget* parent)
    : QWidget(parent), m_state(state), m_language(language), m_updater(updater), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("AboutView"));
    setAttribute(Qt::WA_StyledBackground, false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    m_backdrop = new AuroraBackground(0.7, this);
    m_column = new QWidget(this);
    buildSections(m_column);
    m_card = new AboutCard(currentVersion(), m_state.kubeconfigPath(), this);
    // Installed only now because the filter calls placeCard(), which moves m_card; a slot event
    // before the card exists would reach an unset pointer.
    m_cardSlot->installEventFilter(this);

    auto* close = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    close->setLabelPainter(
        [](QPainter& p, const QRectF& r) { Symbols::paint(p, r, QStringLiteral("xmark.circle.fill"), white(0.4)); },
        QSize(closeSymbol, closeSymbol));
    // 46 by 46 for an 18-point symbol: the padding belongs to the button, so it takes clicks too.
    close->setFixedSize(closeSymbol + 2 * closePadding, closeSymbol + 2 * closePadding);
    close->setFocusPolicy(Qt::TabFocus);
    connect(close, &QAbstractButton::clicked, this, &AboutView::dismiss);
    m_close = close;

    connect(&m_state, &AppState::aiProvidersChanged, this, &AboutView::refreshRows);
    // The kind is dropped first, so that refreshRows() already draws the row as finished. For a
    // re-check started elsewhere remove() finds nothing.
    connect(&m_state, &AppState::providerRechecked, this, [this](AIProviderKind kind) {
        m_refreshing.remove(rawValue(kind));
        refreshRows();
    });
    connect(&m_language, &LanguageSettings::languageChanged, this,
            [this] { m_picker->setCurrent(m_language.language()); });
    // The choice comes back as languageChanged, which marks the segment; setCurrent() emits
    // nothing, so this does not loop.
    connect(m_picker, &AboutLanguagePicker::chosen, this, [this](AppLanguage chosen) { m_language.setLanguage(chosen); });
    if (m_updater) connect(m_updater, &Updater::canCheckChanged, this, &AboutView::refreshUpdateButton);

    m_picker->setCurrent(m_language.language());
    refreshRows();
    refreshUpdateButton();
    retranslate();
    // The order matters: the card lies above the column so that its shadow may spill over the
    // sections, and the close button is raised last because the card's shadow margin could
    // otherwise cover it and take its clicks.
    m_backdrop->lower();
    m_card->raise();
    m_close->raise();
    resize(sheetSize);
}

AboutView::~AboutView() = default;

void AboutView::buildSections(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, outerPadding, 0, outerPadding);
    layout->setSpacing(sectionSpacing);

    m_cardSlot = new QWidget(column);
    // Only reserves room: 8 points taller than the card, which placeCard() leaves free above it.
    m_cardSlot->setFixedSize(columnWidth, AboutCard::cardHeight + cardTopPadding);
    layout->addWidget(m_cardSlot);

    QVBoxLayout* languageSection = stack(8);
    m_languageHeader = aboutSectionHeader(column);
    languageSection->addWidget(m_languageHeader);
    m_picker = new AboutLanguagePicker(column);
    languageSection->addWidget(m_picker);
    layout->addLayout(languageSection);

    QVBoxLayout* aiSection = stack(8);
    m_aiHeader = aboutSectionHeader(column);
    aiSection->addWidget(m_aiHeader);
    QVBoxLayout* rows = stack(8);
    const QList<AIProviderKind>& kinds = allAIProviderKinds();
    // m_rows has three slots, and refreshRows() and retranslate() use each of them unchecked, so
    // the list has to hold exactly three kinds.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        auto* row = new AboutToolRowView(kinds[i]);
        connect(row, &AboutToolRowView::recheckRequested, this, &AboutView::recheck);
        connect(row, &AboutToolRowView::toggleRequested, this, [this](AIProviderKind kind) { m_state.toggleProvider(kind); });
        m_rows[std::size_t(i)] = row;
        rows->addWidget(liquidGlass(row, 12));
    }
    aiSection->addLayout(rows);
    layout->addLayout(aiSection);

    QVBoxLayout* updates = stack(8);
    auto* wide = new QHBoxLayout;
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(10);
    const QList<QColor> palette = Brand::palette();
    m_replay = new KitButton(QString(), std::make_shared<AboutWideButtonStyle>(palette.value(2)), column);
    m_replay->setSymbol(QStringLiteral("sparkles"));
    m_whatsNew = new KitButton(QString(), std::make_shared<AboutWideButtonStyle>(palette.value(3)), column);
    m_whatsNew->setSymbol(QStringLiteral("gift.fill"));
    for (KitButton* button : {m_replay, m_whatsNew}) {
        // The two share the row evenly, whatever their titles.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::TabFocus);
        wide->addWidget(button, 1);
    }
    connect(m_replay, &QAbstractButton::clicked, this, &AboutView::replayOnboarding);
    connect(m_whatsNew, &QAbstractButton::clicked, this, &AboutView::showWhatsNew);
    updates->addLayout(wide);
    if (m_updater) {
        m_checkUpdates = new KitButton(QString(), std::make_shared<PressableStyle>(), column);
        m_checkUpdates->setFont(KitFonts::system(11, QFont::Medium));
        m_checkUpdates->setFocusPolicy(Qt::TabFocus);
        // Asked again at the click, because the button's look is only as fresh as the last
        // canCheckChanged, and the QPointer turns null once the updater is gone.
        connect(m_checkUpdates, &QAbstractButton::clicked, this, [this] {
            if (m_updater && m_updater->canCheckForUpdates()) m_updater->checkForUpdates();
        });
        updates->addWidget(m_checkUpdates, 0, Qt::AlignHCenter);
    }
    layout->addLayout(updates);

    m_copyright = new PlainLabel(ownText(copyright), column);
    m_copyright->setFont(KitFonts::system(11));
    QPalette faint = m_copyright->palette();
    faint.setColor(QPalette::WindowText, white(0.35));
    m_copyright->setPalette(faint);
    m_copyright->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_copyright);
}

// The kind must be in allAIProviderKinds(): its position there is used as the index without a
// check.
AboutToolRowView* AboutView::toolRow(AIProviderKind kind) const {
    return m_rows[std::size_t(allAIProviderKinds().indexOf(kind))];
}

void AboutView::retranslate() {
    m_languageHeader->setText(ownText(l10n("Tolvik speaks").toUpper()));
    m_picker->setAccessibleName(l10n("Language"));
    m_aiHeader->setText(ownText(l10n("AI backup").toUpper()));
    for (AboutToolRowView* row : m_rows) row->retranslate();
    m_replay->setText(l10n("Replay the suit-up"));
    m_whatsNew->setText(ownText(l10n("What's new in %@", currentVersion())));
    if (m_checkUpdates) m_checkUpdates->setText(l10n("Check for Updates…"));
    m_close->setToolTip(l10n("Close"));
    m_close->setAccessibleName(l10n("Close"));
}

void AboutView::refreshRows() {
    for (AboutToolRowView* row : m_rows) row->apply(aboutToolRow(row->kind(), m_state.aiProviders(), m_refreshing));
}

// The button exists only if there was an updater at construction. Should that updater go away
// later, the next call here turns the button off and dims its label.
void AboutView::refreshUpdateButton() {
    if (!m_checkUpdates) return;
    const bool enabled = m_updater && m_updater->canCheckForUpdates();
    m_checkUpdates->setEnabled(enabled);
    m_checkUpdates->setLabelColor(white(enabled ? 0.6 : 0.25));
}

// The kind goes into the set before AppState is asked: if providerRechecked came back within the
// call, a later insert would leave the row showing progress for good.
void AboutView::recheck(AIProviderKind kind) {
    m_refreshing.insert(rawValue(kind));
    refreshRows();
    m_state.recheckProvider(kind);
}

void AboutView::dismiss() {
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) host->dismiss(this);
}

// The callback is copied first because dismissing may take this view down; after dismiss() no
// member is touched.
void AboutView::replayOnboarding() {
    const std::function<void()> replay = m_actions.onReplayOnboarding;
    dismiss();
    if (replay) replay();
}

// Here the callback runs before the sheet closes, and dismiss() still uses this view, so the
// callback has to leave it alive.
void AboutView::showWhatsNew() {
    if (m_actions.onShowWhatsNew) m_actions.onShowWhatsNew();
    dismiss();
}

void AboutView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void AboutView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_backdrop->setGeometry(rect());
    m_close->move(width() - m_close->width(), 0);

    // Full gaps when there is room; with less height than the column wants, the gaps
    // between the sections and the padding at the bottom give way first (the top keeps
    // the card clear of the close button).
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // Back to full gaps before measuring; otherwise sizeHint() would include the squeeze of the
    // previous resize and the gaps could not open again properly.
    layout->setContentsMargins(0, outerPadding, 0, outerPadding);
    layout->setSpacing(sectionSpacing);
    const int natural = layout->sizeHint().height();
    // The space that can give way: the bottom padding and the four gaps between the column's five
    // items, 28 + 4 * 20 = 108.
    const double gaps = outerPadding + 4.0 * sectionSpacing;
    // If the column wants 667 and gets 640, 27 of 108 are short and squeeze is 0.75: the bottom
    // becomes 21 and each gap 15, which saves 7 + 4 * 5 = 27. The floor of 0.25 keeps the sections
    // apart; a larger shortage is left to the height limit below.
    const double squeeze = std::clamp(1.0 - double(natural - height()) / gaps, 0.25, 1.0);
    layout->setContentsMargins(0, outerPadding, 0, int(outerPadding * squeeze));
    layout->setSpacing(int(sectionSpacing * squeeze));
    const int columnHeight = std::min(height(), layout->sizeHint().height());
    m_column->setGeometry((width() - columnWidth) / 2, (height() - columnHeight) / 2, columnWidth, columnHeight);
    // Lays the column out at once, so that placeCard() reads the slot's new position and not the
    // old one.
    layout->activate();
    placeCard();

    // The mask cuts painting and clicks to the rounded outline. It is made from the current size,
    // so it has to be renewed on each resize.
    const QPainterPath shape = KitPaint::continuousRect(QRectF(rect()), 16);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

// Catches slot moves that come without a resize of the sheet, such as a new layout after a text
// change. The event is passed on, not swallowed.
bool AboutView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cardSlot && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeCard();
    return QWidget::eventFilter(watched, event);
}

void AboutView::placeCard() {
    const QPoint slot = m_cardSlot->mapTo(this, QPoint(0, cardTopPadding));
    const QRect card(slot, QSize(AboutCard::cardWidth, AboutCard::cardHeight));
    // The widget is larger than the card by shadowRoom on its sides, so the card itself lands on
    // the slot while the shadow falls outside it.
    m_card->setGeometry(card.marginsAdded(AboutCard::shadowRoom));
}

} // namespace tolvik
