#include "app/onboarding/TourPages.h"

#include "app/landing/ClusterStatusBadge.h"
#include "app/landing/LandingParts.h"
#include "app/landing/RollCall.h"
#include "app/onboarding/TourParts.h"
#include "app/state/AppState.h"
#include "app/common/EnvironmentBadge.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tolvik {

namespace {

QFont tracked(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The page's column: pieces stacked and centred, 18 apart.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    return column;
}

} // namespace

void TourPage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(e);
}

TourPage* makeTourPage(int step, AppState& state) {
    switch (step) {
    case 0: return new IntroductionPage;
    case 1: return new ClustersPage(state);
    case 2: return new BackupPage(state);
    default: return new FinalPage(state);
    }
}

// ---- introduction ----

IntroductionPage::IntroductionPage(QWidget* parent) : TourPage(parent) {
    auto* column = pageColumn(this);
    m_eyebrow = tourLabel(this, tracked(KitFonts::system(10, QFont::ExtraBold, FontDesign::monospaced), 2),
                          Brand::palette().value(2), Qt::AlignHCenter, true);
    column->addWidget(m_eyebrow);

    auto* headline = new QVBoxLayout;
    headline->setSpacing(0);
    const QFont big = KitFonts::system(38, QFont::ExtraBold, FontDesign::rounded);
    m_headline = tourLabel(this, big, Qt::white, Qt::AlignHCenter, true);
    m_headlineGradient = new GradientTitle(big, this);
    headline->addWidget(m_headline);
    headline->addWidget(m_headlineGradient, 0, Qt::AlignHCenter);
    column->addLayout(headline);

    m_tagline = tourLabel(this, KitFonts::system(15), tourWhite(0.7), Qt::AlignHCenter, true);
    column->addWidget(m_tagline);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addStretch(1);
    for (ClusterFlavor flavor : TourClusters::introFlavors()) chips->addWidget(new FlavorChip(flavor, this));
    chips->addStretch(1);
    column->addLayout(chips);

    auto* bullets = new QVBoxLayout;
    bullets->setContentsMargins(0, 8, 0, 0);
    bullets->setSpacing(10);
    const auto features = TourClusters::features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        m_bullets[i] = new FeatureBulletRow(features[i].symbol, features[i].color, this);
        bullets->addLayout(centredRow(m_bullets[i], 500));
    }
    column->addLayout(bullets);
    refresh();
}

void IntroductionPage::refresh() {
    m_eyebrow->setText(l10n("THE ONE THAT SUITS YOUR CLUSTER"));
    m_headline->setText(l10n("Big cluster energy."));
    m_headlineGradient->setText(l10n("Tiny app footprint."));
    m_tagline->setText(l10n("A native, fast, beautiful Kubernetes client for Linux."));
    const auto features = TourClusters::features();
    for (std::size_t i = 0; i < features.size(); ++i) m_bullets[i]->setText(ownText(l10n(features[i].text)));
}

// ---- clusters ----

ContextRow::ContextRow(const TourClusters::Row& row, QWidget* parent) : QWidget(parent), m_row(row) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    m_tile = new SymbolTile(QString(), Qt::white, 34, 10, 15, 0.16, this);
    line->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_nameLine = new QWidget(this);
    auto* nameLine = new QHBoxLayout(m_nameLine);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(6);
    m_name = new MiddleElidedText(KitFonts::system(14, QFont::DemiBold), Qt::white, m_nameLine);
    nameLine->addWidget(m_name, 0);
    nameLine->addStretch(1);
    texts->addWidget(m_nameLine);
    m_server = new MiddleElidedText(KitFonts::system(11, QFont::Normal, FontDesign::monospaced), tourWhite(0.5), this);
    texts->addWidget(m_server);
    line->addLayout(texts, 1);
    line->addSpacing(8); // the texts take the flexible room; at least this much stays

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(5);
    m_status = new ClusterStatusBadge(row.status, this);
    m_auth = new AuthBadge(row.auth, this);
    trailing->addWidget(m_status, 0, Qt::AlignRight);
    trailing->addWidget(m_auth, 0, Qt::AlignRight);
    line->addLayout(trailing);
    setRow(row);
}

void ContextRow::setRow(const TourClusters::Row& row) {
    m_row = row;
    m_tile->setSymbol(TourClusters::flavorSymbol(row.flavor), flavorColor(row.flavor));
    m_name->setText(row.name);
    m_server->setText(row.server);
    m_status->setStatus(row.status);
    m_auth->setAuth(row.auth);
    const bool hadEnv = m_env != nullptr;
    const bool sameEnv = hadEnv && row.environment && static_cast<EnvironmentBadge*>(m_env)->env() == *row.environment;
    if (!sameEnv) {
        delete m_env;
        m_env = nullptr;
        if (row.environment) {
            m_env = new EnvironmentBadge(*row.environment, true, m_nameLine);
            static_cast<QHBoxLayout*>(m_nameLine->layout())->insertWidget(1, m_env, 0, Qt::AlignVCenter);
        }
    }
}

void ContextRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    LiquidGlassBackground::paint(p, QRectF(rect()), 14);
}

ClustersPage::ClustersPage(AppState& state, QWidget* parent) : TourPage(parent), m_state(state) {
    auto* column = pageColumn(this);
    m_header = new StepHeader(QStringLiteral("person.3.sequence.fill"), Brand::palette().value(1), this);
    column->addWidget(m_header);

    // The empty state: the one-line commands and "Reload".
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    m_suitUpTitle = tourLabel(m_empty, tracked(KitFonts::system(9, QFont::ExtraBold, FontDesign::monospaced), 1),
                              Brand::palette().value(2));
    empty->addWidget(m_suitUpTitle);
    empty->addWidget(new SuitUpGrid(m_empty, 260));
    m_reload = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), m_empty);
    m_reload->setSymbol(QStringLiteral("arrow.clockwise"));
    empty->addSpacing(6);
    empty->addWidget(m_reload, 0, Qt::AlignHCenter);
    connect(m_reload, &QAbstractButton::clicked, this, [this] { m_state.reload(); });
    column->addWidget(m_empty);

    m_rollCall = new RollCallLine(state, this);
    column->addWidget(m_rollCall, 0, Qt::AlignHCenter);
    m_rowsBox = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column->addWidget(m_rowsBox);

    connect(&state, &AppState::availableContextsChanged, this, &ClustersPage::refreshContexts);
    connect(&state, &AppState::statusesChanged, this, &ClustersPage::refreshStatuses);
    refresh();
}

void ClustersPage::refresh() {
    const std::size_t count = m_state.availableContexts().size();
    m_header->setTexts(l10n("Have you met your clusters?"), TourClusters::subtitle(count, m_state.kubeconfigPath()));
    m_suitUpTitle->setText(l10n("SUIT UP IN ONE LINE"));
    m_reload->setText(l10n("Reload"));
    m_reload->setMinimumWidth(int(std::ceil(100 + 2 * GradientButtonStyle::paddingH + GradientButtonStyle::glowLeft +
                                            GradientButtonStyle::glowRight)));
    refreshContexts();
}

void ClustersPage::refreshContexts() {
    const auto& contexts = m_state.availableContexts();
    const bool none = contexts.empty();
    m_header->setTexts(l10n("Have you met your clusters?"),
                       TourClusters::subtitle(contexts.size(), m_state.kubeconfigPath()));
    m_empty->setVisible(none);
    m_rollCall->setVisible(!none);
    m_rowsBox->setVisible(!none);

    // A name that stays keeps its row (and its entrance state); a new name enters anew.
    auto* layout = static_cast<QVBoxLayout*>(m_rowsBox->layout());
    QHash<QString, CascadeModifier*> kept;
    int position = 0;
    for (const ResolvedContext& context : contexts) {
        if (kept.contains(context.name)) continue; // one row per name
        const TourClusters::Row model = TourClusters::row(context, m_state.statuses());
        CascadeModifier* wrapper = m_rows.take(context.name);
        if (wrapper) {
            static_cast<ContextRow*>(wrapper->content())->setRow(model);
        } else {
            wrapper = cascade(new ContextRow(model), TourClusters::entranceDelay(position), 18);
            wrapper->setParent(m_rowsBox);
        }
        layout->removeWidget(wrapper);
        layout->insertWidget(position, wrapper);
        wrapper->show();
        kept.insert(context.name, wrapper);
        ++position;
    }
    for (CascadeModifier* gone : std::as_const(m_rows)) delete gone;
    m_rows = kept;
}

void ClustersPage::refreshStatuses() {
    for (const ResolvedContext& context : m_state.availableContexts()) {
        if (ContextRow* r = row(context.name)) r->setRow(TourClusters::row(context, m_state.statuses()));
    }
}

QList<CascadeModifier*> ClustersPage::rowWrappers() const {
    QList<CascadeModifier*> out;
    const QLayout* layout = m_rowsBox->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* w = qobject_cast<CascadeModifier*>(layout->itemAt(i)->widget())) out << w;
    }
    return out;
}

ContextRow* ClustersPage::row(const QString& contextName) const {
    CascadeModifier* wrapper = m_rows.value(contextName);
    return wrapper ? static_cast<ContextRow*>(wrapper->content()) : nullptr;
}

// ---- AI backup ----

namespace {
constexpr int kCardPad = 14, kCardTile = 34;
QFont cardNameFont() { return KitFonts::system(14, QFont::DemiBold); }
} // namespace

ProviderCard::ProviderCard(AIProviderKind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(displayName(kind));
    m_switch = new TourSwitch(this);
    m_switch->setAccessibleName(displayName(kind));
    connect(m_switch, &QAbstractButton::clicked, this, [this] { emit toggleRequested(m_kind); });
}

void ProviderCard::setCard(const TourBackup::Card& card) {
    m_card = card;
    m_switch->setOn(card.switchOn);
    m_switch->setEnabled(card.installed);
    setToolTip(plainToolTip(card.installed ? visibleText(card.status).text : QString()));
    update();
}

QSize ProviderCard::sizeHint() const { return {440, 2 * kCardPad + kCardTile}; }
QSize ProviderCard::minimumSizeHint() const { return {240, 2 * kCardPad + kCardTile}; }

QFont ProviderCard::statusFont() const {
    return m_card.installed ? KitFonts::system(11, QFont::Normal, FontDesign::monospaced) : KitFonts::system(11);
}

QRectF ProviderCard::statusRect() const {
    const qreal x = kCardPad + kCardTile + 12;
    const qreal right = width() - kCardPad - m_switch->width() - 12;
    return {x, height() / 2.0 + 1, std::max<qreal>(0, right - x), QFontMetricsF(statusFont()).height()};
}

// The status is the tool's path as found on disk, or our "Not installed": every character shows.
QString ProviderCard::shownStatus() const {
    return elidedVisibleText(visibleText(m_card.status), statusFont(), statusRect().width(), Qt::ElideMiddle).text;
}

void ProviderCard::resizeEvent(QResizeEvent*) {
    m_switch->move(width() - kCardPad - m_switch->width(), (height() - m_switch->height()) / 2);
}

void ProviderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_card.opacity);
    LiquidGlassBackground::paint(p, QRectF(rect()), 14);
    const QColor tint = TourBackup::tint(m_kind);
    SymbolTile::paint(p, QRectF(kCardPad, (height() - kCardTile) / 2.0, kCardTile, kCardTile), TourBackup::symbol(m_kind),
                      tint, 10, 15, 0.16);
    const QFontMetricsF nameMetrics(cardNameFont());
    const QRectF status = statusRect();
    p.setFont(cardNameFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(status.left(), height() / 2.0 - 1 - nameMetrics.height(), status.width(), nameMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, ownText(nameMetrics.elidedText(displayName(m_kind), Qt::ElideRight, status.width())));
    p.setPen(tourWhite(m_card.installed ? 0.5 : 0.35));
    drawVisibleLine(p, status, visibleText(m_card.status), statusFont(), Qt::AlignLeft, Qt::ElideMiddle);
}

BackupPage::BackupPage(AppState& state, QWidget* parent) : TourPage(parent), m_state(state) {
    auto* column = pageColumn(this);
    m_header = new StepHeader(QStringLiteral("sparkles"), Brand::palette().value(2), this);
    column->addWidget(m_header);

    auto* cards = new QWidget(this);
    auto* cardColumn = new QVBoxLayout(cards);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    const auto& kinds = allAIProviderKinds();
    for (qsizetype i = 0; i < kinds.size() && i < qsizetype(m_cards.size()); ++i) {
        m_cards[std::size_t(i)] = new ProviderCard(kinds[i], cards);
        cardColumn->addWidget(m_cards[std::size_t(i)]);
        connect(m_cards[std::size_t(i)], &ProviderCard::toggleRequested, this,
                [this](AIProviderKind kind) { m_state.toggleProvider(kind); });
    }
    column->addLayout(centredRow(cards, 440));

    m_footnote = tourLabel(this, KitFonts::system(12), tourWhite(0.5), Qt::AlignHCenter, true);
    column->addWidget(m_footnote);

    connect(&state, &AppState::aiProvidersChanged, this, &BackupPage::refresh);
    refresh();
}

void BackupPage::refresh() {
    m_header->setTexts(l10n("Call in backup"),
                       l10n("Tolvik can hand off to an AI CLI on your computer to read logs and draft YAML with you. It "
                            "reads and suggests — nothing changes your cluster until you say so."));
    const QList<AIProviderConfig>& providers = m_state.aiProviders();
    for (ProviderCard* card : m_cards) {
        if (card) card->setCard(TourBackup::card(card->kind(), providers));
    }
    m_footnote->setText(ownText(TourBackup::footnote(providers)));
}

ProviderCard* BackupPage::card(AIProviderKind kind) const {
    for (ProviderCard* card : m_cards) {
        if (card && card->kind() == kind) return card;
    }
    return nullptr;
}

// ---- final ----

FinalPage::FinalPage(AppState& state, QWidget* parent) : TourPage(parent), m_state(state) {
    auto* column = pageColumn(this);
    auto* title = new QVBoxLayout;
    title->setSpacing(0);
    const QFont big = KitFonts::system(40, QFont::ExtraBold, FontDesign::rounded);
    m_title = tourLabel(this, big, Qt::white, Qt::AlignHCenter, true);
    m_legendary = new GradientTitle(big, this);
    title->addWidget(m_title);
    title->addWidget(m_legendary, 0, Qt::AlignHCenter);
    column->addLayout(title);

    m_subtitle = tourLabel(this, KitFonts::system(14), tourWhite(0.7), Qt::AlignHCenter, true);
    column->addWidget(m_subtitle);

    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(18, 18, 18, 18);
    rowColumn->setSpacing(12);
    for (auto& row : m_rows) {
        row = new ReadinessRowView(rows);
        rowColumn->addWidget(row);
    }
    LiquidGlassBackground* card = liquidGlass(rows, 16);
    card->setParent(this);
    column->addLayout(centredRow(card, 420));

    m_hint = new SearchHint(this);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);

    connect(&state, &AppState::availableContextsChanged, this, &FinalPage::refresh);
    connect(&state, &AppState::aiProvidersChanged, this, &FinalPage::refresh);
    refresh();
}

void FinalPage::refresh() {
    const std::size_t contexts = m_state.availableContexts().size();
    m_title->setText(l10n("Suited up."));
    m_legendary->setText(l10n("Legendary."));
    m_subtitle->setText(ownText(TourReadiness::subtitle(contexts)));
    const auto rows = TourReadiness::rows(contexts, m_state.aiProviders());
    for (std::size_t i = 0; i < rows.size(); ++i) m_rows[i]->setRow(rows[i]);
    m_hint->setText(l10n("Ctrl+K searches everything once you're in."));
}

} // namespace tolvik
