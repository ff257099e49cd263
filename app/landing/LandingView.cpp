/*
 * Builds the landing screen once as a top bar over a scrolling column, then keeps it in step with
 * AppState. The state's change signals lead to the refresh methods, which form a chain: contexts
 * lead to cards, cards to statuses and statuses to pills, so a call high in the chain also updates
 * what lies below it. User actions go the other way, into AppState or the stored preferences, and
 * mostly return as signals. build() has to run before any refresh, because the refresh methods use
 * the widgets it creates without null checks. Fixed texts are set in retranslate(), and texts that
 * depend on state in the refresh methods, so a language change runs both.
 */
#include "app/landing/LandingView.h"

#include "app/landing/CardGrid.h"
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingParts.h"
#include "app/landing/PickerLogic.h"
#include "app/landing/RollCall.h"
#include "app/landing/SuitUp.h"
#include "app/landing/TolvikMascot.h"
#include "app/common/TitlebarProxy.h"
#include "app/common/WindowStrip.h"
#include "app/state/AppState.h"
#include "app/state/WhatsNew.h"
#include "ui-kit/Brand.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/Components.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// `color` is pasted into a style sheet, so it takes style sheet notation: "white",
// "rgba(255,255,255,0.6)" or the "#rrggbb" that QColor::name() gives. The transparent background
// lets the plate or gradient behind the text show through.
QLabel* label(QWidget* parent, const QFont& font, const QString& color, bool wrap = false) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    l->setWordWrap(wrap);
    return l;
}

// A KitButton whose whole label is painted by `paint` at `size`.
KitButton* paintedButton(QWidget* parent, QSize size, std::function<void(QPainter&, const QRectF&)> paint) {
    // The button has no text of its own, so a caller has to set an accessible name and a tooltip,
    // as retranslate() does for the reload button.
    auto* b = new KitButton(QString(), std::make_shared<PressableStyle>(), parent);
    b->setLabelPainter(std::move(paint), size);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

const QColor kGold = QColor::fromRgbF(0.98f, 0.78f, 0.25f);
// Used both for the bar's fixed height and for the title row marked on the view; the two have to
// agree for the marked row to cover exactly the bar.
constexpr int kTopBarHeight = 44;

} // namespace

// The widgets that the methods reach again after build(). The pointers do not own anything: the
// widgets belong to their Qt parents, and deleting this struct deletes none of them. They are null
// until build() fills them in.
struct LandingView::Sections {
    QWidget* topBar = nullptr;
    BackButton* back = nullptr;
    QWidget* column = nullptr;
    BowTieLine* brand = nullptr;
    GradientTitle* title = nullptr;
    QLabel* subtitle = nullptr;
    RollCallLine* rollCall = nullptr;
    Pill* kubeconfigPill = nullptr;
    Pill* contextsPill = nullptr;
    Pill* fastestPill = nullptr;
    QString fastestName; // the context the fastest pill names
    HighFiveButton* highFive = nullptr;
    HeroBubble* heroBubble = nullptr;
    QWidget* errorBanner = nullptr;
    VisibleTextLabel* errorText = nullptr; // the kubeconfig's reader's words: every character shown
    // The wrapper that cascade() returns, not the plate inside it. The wrapper is what sits in the
    // column, so showing and hiding is done on it; the same goes for playbookWrap and headerWrap.
    CascadeModifier* empty = nullptr;
    QLabel* emptyTitle = nullptr;
    QLabel* emptyText = nullptr;
    KitButton* emptyReload = nullptr;
    QLabel* suitUpHeading = nullptr;
    CascadeModifier* playbookWrap = nullptr;
    PlaybookCard* playbook = nullptr;
    CascadeModifier* headerWrap = nullptr;
    QLabel* lineupTitle = nullptr;
    QLabel* lineupSubtitle = nullptr;
    FilterField* filter = nullptr;
    KitButton* reload = nullptr;
    QWidget* noMatch = nullptr;
    QLabel* noMatchText = nullptr;
    KitButton* clearSearch = nullptr;
    BowTieLine* footer = nullptr;
};

// Uses the preferences store named "tolvik"; the other constructor lets the caller hand in a
// different one.
LandingView::LandingView(AppState& state, ToastCenter& toasts, QWidget* parent)
    : LandingView(state, toasts, PrefsStore(QStringLiteral("tolvik")), parent) {}

// The order matters: build() creates the widgets, the connections follow, and the calls at the end
// read the current state once, since the signals report only later changes.
LandingView::LandingView(AppState& state, ToastCenter& toasts, PrefsStore prefs, QWidget* parent)
    : QWidget(parent), m_state(state), m_toasts(toasts), m_prefs(std::move(prefs)), m_ui(std::make_unique<Sections>()) {
    setAttribute(Qt::WA_TranslucentBackground);
    build();

    connect(&state, &AppState::availableContextsChanged, this, &LandingView::refreshContexts);
    // A changed pin refreshes the whole list and not just the cards' marks, because the pinned set
    // is also an input of PickerLogic::filteredContexts().
    connect(&state, &AppState::pinnedChanged, this, &LandingView::refreshCards);
    connect(&state, &AppState::statusesChanged, this, &LandingView::refreshStatuses);
    connect(&state, &AppState::lastOpenedChanged, this, &LandingView::refreshStatuses);
    connect(&state, &AppState::openContextsChanged, this, &LandingView::refreshOpenTabs);
    connect(&state, &AppState::loadErrorChanged, this, &LandingView::refreshError);
    connect(&state, &AppState::focusPickerSearchChanged, this, &LandingView::focusRequested);

    // Fills in the fixed texts only. The subtitle and the pills get theirs from refreshContexts()
    // right after, the same pair of calls that changeEvent() makes.
    retranslate();
    refreshContexts();
    refreshOpenTabs();
    refreshError();
}

// Defined here, where Sections is a complete type: the unique_ptr holding it could not delete it
// from a header that only declares the struct.
LandingView::~LandingView() = default;

// Called once, from the constructor. Sections are added to the column from top to bottom, and
// those that exclude each other (empty state, playbook and header, no match, cards) are all
// created here; refreshCards() decides which of them show.
void LandingView::build() {
    Sections& ui = *m_ui;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: the window's title row, with the way back to the workspace; the window's
    // buttons take its trailing end.
    ui.topBar = new QWidget(this);
    ui.topBar->setFixedHeight(kTopBarHeight);
    markTitleRow(this, kTopBarHeight);
    new TitlebarProxy(ui.topBar);
    // Each section is drawn once and then composed over the moving backdrop (CachedLayer).
    CachedLayer::install(ui.topBar);
    auto* bar = new QHBoxLayout(ui.topBar);
    bar->setContentsMargins(20, 0, WindowStrip::width, 0);
    bar->addStretch(1);
    ui.back = new BackButton(ui.topBar);
    connect(ui.back, &QAbstractButton::clicked, this, [this] {
        // Queued, so the state changes only after the button's click handling has returned,
        // whatever that change does to this screen. With `this` as the context object, the call is
        // dropped if the view is destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_state.setShowingPicker(false); }, Qt::QueuedConnection);
    });
    bar->addWidget(ui.back);
    outer->addWidget(ui.topBar);
    // Escape goes back wherever the focus is in the window (after "+" it is nowhere);
    // a sheet over the screen keeps its own Escape.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        // A null host counts as no sheet being open, so Escape still works where there is none.
        if (const SheetHost* sheets = SheetHost::of(this); sheets && sheets->count() > 0) return;
        // Going through the button keeps a single way back, including its queued call. click()
        // also works on a hidden button, so what stops Escape when no context is open is the
        // shortcut's enabled flag, set in refreshOpenTabs().
        m_ui->back->click();
    });

    // The scrolling column.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so there is no sideways scrolling as long as the
    // column can shrink to fit; its height is looked after by eventFilter().
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    useThinScrollBar(m_scroll);
    CachedLayer::install(m_scroll->verticalScrollBar());
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    ui.column = new QWidget(page);
    // The column takes the full width up to this limit, and beyond it the two stretches share the
    // rest and centre it: a page 1600 wide leaves 180 on either side.
    ui.column->setMaximumWidth(1240);
    pageRow->addStretch(0);
    pageRow->addWidget(ui.column, 1);
    pageRow->addStretch(0);
    m_scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget() turns it on: the backdrop shows through
    // Both are watched because either can change the height needed: the page when its width
    // changes, the column when something inside it asks for a new layout.
    page->installEventFilter(this);
    ui.column->installEventFilter(this);
    outer->addWidget(m_scroll, 1);

    auto* column = new QVBoxLayout(ui.column);
    column->setContentsMargins(36, 4, 36, 24);
    column->setSpacing(24);

    // Hero.
    auto* hero = new HeroSurface;
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(30, 26, 30, 26);
    heroRow->setSpacing(28);
    auto* left = new QVBoxLayout;
    left->setSpacing(14);
    left->addStretch(1); // the column sits on the row's centre line
    QFont brandFont = KitFonts::system(10, QFont::ExtraBold, FontDesign::monospaced);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    const QColor paletteTwo = Brand::palette().value(2);
    ui.brand = new BowTieLine(QSizeF(18, 9), paletteTwo, brandFont, paletteTwo, 8, hero);
    // From here on the colour is looked up at each paint, so the brand line follows a change of
    // the accent theme; the colour given to the constructor is only the fixed one it starts with.
    ui.brand->setPaletteEntry(2);
    left->addWidget(ui.brand);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    ui.title = new GradientTitle(hero);
    ui.subtitle = label(hero, KitFonts::system(30, QFont::Bold, FontDesign::rounded), QStringLiteral("white"), true);
    titles->addWidget(ui.title);
    titles->addWidget(ui.subtitle);
    left->addLayout(titles);
    ui.rollCall = new RollCallLine(m_state, hero);
    left->addWidget(ui.rollCall);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    ui.kubeconfigPill = new Pill(QStringLiteral("doc.text"), Qt::white, true, hero);
    ui.contextsPill = new Pill(QStringLiteral("square.stack.3d.up"), Qt::white, false, hero);
    ui.fastestPill = new Pill(QStringLiteral("bolt.fill"), kGold, false, hero);
    ui.fastestPill->setPresent(false); // until a context answers
    pills->addWidget(ui.kubeconfigPill);
    pills->addWidget(ui.contextsPill);
    pills->addWidget(ui.fastestPill);
    // Takes up the spare width, so the pills stay together at the leading edge when one of them is
    // hidden or changes its width.
    pills->addStretch(1);
    left->addLayout(pills);
    left->addStretch(1);
    heroRow->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->setAlignment(Qt::AlignCenter);
    ui.highFive = new HighFiveButton(hero);
    connect(ui.highFive, &QAbstractButton::clicked, this, &LandingView::highFive);
    ui.heroBubble = new HeroBubble(hero);
    right->addWidget(ui.highFive, 0, Qt::AlignHCenter);
    right->addWidget(ui.heroBubble, 0, Qt::AlignHCenter);
    heroRow->addLayout(right);
    CascadeModifier* heroWrap = cascade(hero, 0.04, 18);
    heroWrap->setKeepsLayer(true);
    column->addWidget(heroWrap);

    // Load error.
    auto* errorContent = new QWidget;
    auto* errorRow = new QHBoxLayout(errorContent);
    errorRow->setContentsMargins(14, 9, 14, 9);
    errorRow->setSpacing(7);
    auto* errorIcon = new PlainLabel(errorContent);
    errorIcon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                         systemColor(SystemColor::orange), devicePixelRatioF()));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    ui.errorText = new VisibleTextLabel(QString(), KitFonts::system(12), systemColor(SystemColor::orange), errorContent);
    ui.errorText->setWordWrap(true);
    // Lets the user select the message, for example to copy it into a search or a terminal.
    ui.errorText->setSelectable(true);
    errorRow->addWidget(ui.errorText, 1);
    // The glass wrapper is what goes into the column, so refreshError() hides the wrapper; hiding
    // only the label would leave an empty banner behind.
    ui.errorBanner = liquidGlass(errorContent, 10);
    CachedLayer::install(ui.errorBanner);
    column->addWidget(ui.errorBanner);

    // Empty state.
    auto* empty = new SectionPlate(22, QColor(255, 255, 255, 6), QColor(255, 255, 255, 31), true);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(18);
    auto* emptyTop = new QHBoxLayout;
    emptyTop->setSpacing(16);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(6);
    ui.emptyTitle = label(empty, KitFonts::system(18, QFont::Bold, FontDesign::rounded), QStringLiteral("white"));
    ui.emptyText = label(empty, KitFonts::system(12), QStringLiteral("rgba(255,255,255,0.6)"), true);
    emptyTexts->addWidget(ui.emptyTitle);
    emptyTexts->addWidget(ui.emptyText);
    emptyTexts->addStretch(1);
    emptyTop->addLayout(emptyTexts, 1);
    ui.emptyReload = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), empty);
    ui.emptyReload->setSymbol(QStringLiteral("arrow.clockwise"));
    ui.emptyReload->setCursor(Qt::PointingHandCursor);
    // The style's glow on the left and right is added to the 100, so that it does not come out of
    // the button's own minimum width.
    ui.emptyReload->setMinimumWidth(100 + int(GradientButtonStyle::glowLeft + GradientButtonStyle::glowRight));
    connect(ui.emptyReload, &QAbstractButton::clicked, this, [this] { m_state.reload(); });
    emptyTop->addWidget(ui.emptyReload, 0, Qt::AlignTop);
    emptyColumn->addLayout(emptyTop);
    QFont headingFont = KitFonts::system(9, QFont::ExtraBold, FontDesign::monospaced);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    ui.suitUpHeading = label(empty, headingFont, paletteTwo.name());
    emptyColumn->addWidget(ui.suitUpHeading);
    emptyColumn->addWidget(new SuitUpGrid(empty));
    ui.empty = cascade(empty, 0.10, 18);
    ui.empty->setKeepsLayer(true);
    column->addWidget(ui.empty);

    // Playbook.
    ui.playbook = new PlaybookCard;
    connect(ui.playbook->nextButton(), &QAbstractButton::clicked, this, &LandingView::nextPlay);
    // Shows the stored play without moving on, so the card has content from the start. The first
    // showEvent() advances the index and replaces this tip.
    ui.playbook->showTip(PickerLogic::tipIndex(playIndex()), false);
    ui.playbookWrap = cascade(ui.playbook, 0.08, 18);
    ui.playbookWrap->setKeepsLayer(true);
    column->addWidget(ui.playbookWrap);

    // Lineup header.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    ui.lineupTitle = label(header, KitFonts::system(19, QFont::Bold, FontDesign::rounded), QStringLiteral("white"));
    ui.lineupSubtitle = label(header, KitFonts::system(11), QStringLiteral("rgba(255,255,255,0.5)"));
    headerTexts->addWidget(ui.lineupTitle);
    headerTexts->addWidget(ui.lineupSubtitle);
    headerRow->addLayout(headerTexts);
    headerRow->addStretch(1);
    ui.filter = new FilterField(header);
    m_filter = ui.filter->edit();
    // The one place where the search text enters the view. Typing, the "Clear search" button and
    // setSearch() all end up here, so m_search and the cards cannot drift apart from the field.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_search = text;
        refreshCards();
    });
    headerRow->addWidget(ui.filter, 0, Qt::AlignVCenter);
    ui.reload = paintedButton(header, QSize(38, 38), [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // Pulled in by half a unit on each side so that the rim, 1 wide and centred on the path,
        // stays inside the button: on a 38 by 38 button the path runs from 0.5 to 37.5 and the
        // stroke from 0 to 38.
        const QPainterPath plate = KitPaint::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12);
        p.fillPath(plate, QColor(255, 255, 255, 14));
        p.strokePath(plate, QPen(QColor(255, 255, 255, 26), 1));
        Symbols::paint(p, QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14), QStringLiteral("arrow.clockwise"),
                       QColor(255, 255, 255, 179));
    });
    connect(ui.reload, &QAbstractButton::clicked, this, [this] { m_state.reload(); });
    headerRow->addWidget(ui.reload, 0, Qt::AlignVCenter);
    ui.headerWrap = cascade(header, 0.10, 18);
    ui.headerWrap->setKeepsLayer(true);
    column->addWidget(ui.headerWrap);

    // No match.
    ui.noMatch = new QWidget(ui.column);
    auto* noMatch = new QVBoxLayout(ui.noMatch);
    noMatch->setContentsMargins(24, 24, 24, 24);
    noMatch->setSpacing(10);
    noMatch->setAlignment(Qt::AlignCenter);
    auto* glass = new PlainLabel(ui.noMatch);
    glass->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 26, QColor(255, 255, 255, 153), devicePixelRatioF()));
    noMatch->addWidget(glass, 0, Qt::AlignHCenter);
    ui.noMatchText = label(ui.noMatch, KitFonts::system(13, QFont::Normal, FontDesign::rounded),
                           QStringLiteral("rgba(255,255,255,0.6)"));
    ui.noMatchText->setAlignment(Qt::AlignCenter);
    noMatch->addWidget(ui.noMatchText, 0, Qt::AlignHCenter);
    ui.clearSearch = new KitButton(QString(), std::make_shared<PressableStyle>(), ui.noMatch);
    ui.clearSearch->setLabelColor(Brand::accent().lighter(130));
    ui.clearSearch->setCursor(Qt::PointingHandCursor);
    // Goes through the field, so its text empties together with the filter and the full list
    // returns.
    connect(ui.clearSearch, &QAbstractButton::clicked, this, [this] { setSearch(QString()); });
    noMatch->addWidget(ui.clearSearch, 0, Qt::AlignHCenter);
    CachedLayer::install(ui.noMatch);
    column->addWidget(ui.noMatch);

    // Cards.
    m_grid = new CardGrid([this](const ResolvedContext& c) { return makeCard(c); }, ui.column);
    m_grid->setViewport(m_scroll->viewport());
    // The column holds the grid's slot, not the grid itself. This is why refreshCards() sets the
    // visibility of both.
    column->addWidget(m_grid->slot());
    // The grid works with the scroll area's viewport, so it has to lay out again whenever the
    // scroll position changes, not only when its size does.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, m_grid, &CardGrid::relayout);

    // Footer.
    auto* footer = new QWidget(ui.column);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 10, 0, 10);
    ui.footer = new BowTieLine(QSizeF(14, 7), QColor(255, 255, 255, 89),
                               KitFonts::system(11, QFont::Normal, FontDesign::rounded), QColor(255, 255, 255, 102), 7, footer);
    ui.footer->setCentred(true);
    footerRow->addWidget(ui.footer);
    CachedLayer::install(footer);
    column->addWidget(footer);
    // Takes the height left over when the sections are shorter than the viewport, so they stay
    // packed at the top with their normal spacing.
    column->addStretch(1);
}

// Makes a card from the state as it is now. The card does not follow AppState by itself:
// refreshStatuses() later sets the same four values (status, last opened, pinned, legendary), so a
// value added here has to be added there as well.
ClusterCard* LandingView::makeCard(const ResolvedContext& context) {
    const QString& name = context.name;
    // Empty when no context qualifies. An empty optional never equals a name, so the comparison
    // below then gives false for any card.
    const std::optional<QString> legendary = PickerLogic::legendaryName(m_state.onlineLatencies());
    const auto last = m_state.lastOpened().constFind(name);
    // A context that has no status yet is shown as being checked.
    auto* card = new ClusterCard(context, m_state.statuses().value(name, ClusterStatus::checking()),
                                 last == m_state.lastOpened().constEnd() ? std::nullopt : std::optional<QDateTime>(*last),
                                 m_state.pinned().contains(name), legendary == name,
                                 [this, context] { m_state.togglePin(context); });
    card->setAccessibleName(l10n("Connect to %@", name));
    // The lambdas hold the context by value, since the reference passed in need not outlive this
    // call. Opening is queued like the way back, so the card's click handling is over before the
    // state changes.
    connect(card, &QAbstractButton::clicked, this, [this, context] {
        QMetaObject::invokeMethod(this, [this, context] { m_state.openContext(context); }, Qt::QueuedConnection);
    });
    return card;
}

// Reads the preference on each call and keeps no copy, so a value written by storePlayIndex() is
// what the next call works from. Without a stored value the playbook starts from 0.
int LandingView::playIndex() const { return m_prefs.intValue(playbookKey, 0); }

void LandingView::storePlayIndex(int value) { m_prefs.set(playbookKey, value); }

void LandingView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Runs once for each view object: showing the same view again, say after it was hidden,
    // neither moves the playbook on nor emits appeared() a second time.
    if (m_appeared) return;
    m_appeared = true;
    // Each showing of the landing screen moves the playbook on by one.
    storePlayIndex(PickerLogic::advance(playIndex(), int(PickerLogic::playbookTips().size())));
    m_ui->playbook->showTip(PickerLogic::tipIndex(playIndex()), false);
    m_grid->relayout();
    // Emitted last, so that whoever listens finds the new tip in place and the grid laid out.
    emit appeared();
}

// The same step as in showEvent(), but animated, since here the user is watching the old tip. The
// index is stored first and then read back, so the card shows what the preference holds.
void LandingView::nextPlay() {
    storePlayIndex(PickerLogic::advance(playIndex(), int(PickerLogic::playbookTips().size())));
    m_ui->playbook->showTip(PickerLogic::tipIndex(playIndex()), true);
}

// The mascot and the bubble both work from m_boops, so it is advanced once and then passed to the
// one and used by refreshQuip() for the other.
void LandingView::highFive() {
    m_boops = PickerLogic::advance(m_boops, int(onboardingQuips().size()));
    m_ui->highFive->mascot()->setBoops(m_boops);
    refreshQuip();
}

void LandingView::refreshQuip() {
    // The quip's source text serves as the key for the translation. At m_boops 0, as in the
    // constructor's call, the quip appears without animation; after a high five it is animated.
    m_ui->heroBubble->setQuip(l10n(onboardingQuip(PickerLogic::quipIndex(m_boops)).toStdString()), m_boops != 0);
}

// Changes only the field; m_search and the cards follow through textChanged. With the same text
// nothing happens, so clearing an empty search costs no refresh.
void LandingView::setSearch(const QString& text) {
    if (m_filter->text() != text) m_filter->setText(ownText(text)); // the user's own search; textChanged refreshes
}

std::vector<QString> LandingView::shownContextNames() const {
    std::vector<QString> names;
    // isVisibleTo() asks whether the grid would show if this view did, so the answer is right even
    // before the window is on screen. With no contexts or no match the grid is hidden and the list
    // is empty.
    if (!m_grid->isVisibleTo(this)) return names;
    for (const ResolvedContext& c : m_grid->contexts()) names.push_back(c.name);
    return names;
}

ClusterCard* LandingView::card(const QString& contextName) const { return m_grid->card(contextName); }

// For a changed list of contexts. The subtitle depends only on whether the list is empty; the rest
// is left to the calls below.
void LandingView::refreshContexts() {
    const bool none = m_state.availableContexts().empty();
    m_ui->subtitle->setText(none ? l10n("Then bring a cluster.") : l10n("Your clusters are waiting."));
    refreshCards();
    refreshPills();
}

// Chooses one of three layouts. With no contexts only the empty state shows; with contexts and a
// match, the playbook, header and cards; with contexts but no match, the cards give way to the "no
// match" section. For example, three contexts and a search that fits none keep the header, so the
// filter can still be edited or cleared.
void LandingView::refreshCards() {
    Sections& ui = *m_ui;
    const bool none = m_state.availableContexts().empty();
    std::vector<ResolvedContext> shown = PickerLogic::filteredContexts(m_state.availableContexts(), m_search, m_state.pinned());
    // Worked out before `shown` is moved into the grid below; after the move the vector can no
    // longer be relied on.
    const bool anyShown = !shown.empty();
    ui.empty->setVisible(none);
    ui.playbookWrap->setVisible(!none);
    ui.headerWrap->setVisible(!none);
    ui.noMatch->setVisible(!none && !anyShown);
    m_grid->slot()->setVisible(!none && anyShown);
    m_grid->setVisible(!none && anyShown);
    m_grid->setContexts(std::move(shown));
    // Comes after setContexts(), so that it goes over the cards of the new list and not those of
    // the previous one.
    refreshStatuses();
}

// Updates the existing cards in place without rebuilding or filtering the list. The legendary name
// is worked out once for all cards, because it depends on the latencies of all online contexts and
// may move from one card to another when a single status changes.
void LandingView::refreshStatuses() {
    const std::vector<OnlineLatency> online = m_state.onlineLatencies();
    const std::optional<QString> legendary = PickerLogic::legendaryName(online);
    for (ClusterCard* card : m_grid->cards()) {
        const QString& name = card->context().name;
        card->setStatus(m_state.statuses().value(name, ClusterStatus::checking()));
        const auto last = m_state.lastOpened().constFind(name);
        card->setLastOpened(last == m_state.lastOpened().constEnd() ? std::nullopt : std::optional<QDateTime>(*last));
        card->setPinned(m_state.pinned().contains(name));
        card->setLegendary(legendary == name);
    }
    refreshPills();
}

void LandingView::refreshPills() {
    Sections& ui = *m_ui;
    ui.kubeconfigPill->setText(m_state.kubeconfigPath());
    const std::size_t count = m_state.availableContexts().size();
    // This pill is shown or hidden at once, unlike the fastest one, which fades through
    // setPresent().
    ui.contextsPill->setVisible(count > 0);
    ui.contextsPill->setText(l10nCount(std::int64_t(count), "%d context", "%d contexts"));
    // The fastest pill fades in and out; a new fastest context springs the row to its
    // new text (a new latency of the same one just shows).
    const std::optional<OnlineLatency> fastest = PickerLogic::fastest(m_state.onlineLatencies());
    if (fastest) {
        // Has to be read before setPresent() and before fastestName is overwritten. Going from "a"
        // at 12 ms to "a" at 15 ms gives false and the text just changes; going on to "b" at 9 ms
        // gives true and cross-fades. A pill that was absent gives false too, so it fades in with
        // its text already in place.
        const bool newName = ui.fastestPill->isPresent() && ui.fastestName != fastest->first;
        ui.fastestPill->setText(l10n("Fastest: %@ · %d ms", fastest->first, fastest->second), newName);
        ui.fastestName = fastest->first;
    }
    // When no context is left, the text is not touched, so the pill fades out with its last words
    // and not as an empty capsule.
    ui.fastestPill->setPresent(fastest.has_value());
}

// The button and Escape share one condition: there is a way back only while at least one context
// is open.
void LandingView::refreshOpenTabs() {
    const bool open = !m_state.openContexts().empty();
    m_ui->back->setVisible(open);
    m_escape->setEnabled(open);
}

void LandingView::refreshError() {
    const std::optional<QString>& error = m_state.loadError();
    m_ui->errorBanner->setVisible(error.has_value());
    // Without an error the label is emptied as well, so no old message remains in the hidden
    // banner.
    m_ui->errorText->setText(error.value_or(QString()));
}

void LandingView::focusRequested() {
    // A request that arrives while the view is hidden is left as it is: the flag stays set and the
    // focus does not move.
    if (!m_state.focusPickerSearch() || !isVisible()) return;
    m_filter->setFocus(Qt::ShortcutFocusReason);
    // Clears the request once it is met, so that the next one counts as a change again. Should
    // this lead back here through the signal, the test above ends the call at once.
    m_state.setFocusPickerSearch(false);
}

// Sets the texts that depend on the language alone. A new widget with a fixed text gets it here
// and not in build(), or it would keep the old language after a switch.
void LandingView::retranslate() {
    Sections& ui = *m_ui;
    ui.back->setText(l10n("Back to workspace"));
    ui.back->setToolTip(l10n("Return to the open clusters"));
    ui.back->setAccessibleName(l10n("Back to workspace"));
    // The new text may be longer or shorter, so the layout is told to ask for the button's size
    // again.
    ui.back->updateGeometry();
    ui.brand->setText(l10n("TOLVIK KUBE · YOUR CLUSTER'S WINGMAN"));
    ui.title->setText(l10n("Suit up."));
    ui.highFive->setToolTip(l10n("Give Tolvik a high five"));
    ui.highFive->setAccessibleName(l10n("Give Tolvik a high five"));
    ui.emptyTitle->setText(l10n("Your lineup is empty. For now."));
    ui.emptyText->setText(l10n("Tolvik Kube reads ~/.kube/config — or the file $KUBECONFIG points at — exactly like kubectl. "
                               "Add a cluster with your cloud CLI and hit reload."));
    ui.emptyReload->setText(l10n("Reload"));
    ui.suitUpHeading->setText(l10n("SUIT UP IN ONE LINE"));
    ui.playbook->retranslate();
    ui.lineupTitle->setText(l10n("Tonight's lineup"));
    ui.lineupSubtitle->setText(l10n("Pick a cluster. Tolvik brings the suit."));
    ui.filter->retranslate();
    ui.reload->setToolTip(l10n("Reload kubeconfig & ping clusters"));
    ui.reload->setAccessibleName(l10n("Reload kubeconfig & ping clusters"));
    ui.noMatchText->setText(l10n("Not in the playbook. Try another name."));
    ui.clearSearch->setText(l10n("Clear search"));
    ui.footer->setText(l10n("Native build. No web runtime under the jacket."));
    // Cards already in the grid keep the accessible name makeCard() gave them, so it is renewed
    // here.
    for (ClusterCard* card : m_grid->cards()) card->setAccessibleName(l10n("Connect to %@", card->context().name));
    refreshQuip();
}

bool LandingView::eventFilter(QObject* watched, QEvent* event) {
    // The scroll area sizes the page by its minimum height only: keep that at the height
    // the column needs for its width (the card grid and the wrapped texts grow with it).
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) && !m_fittingPage) {
        QWidget* page = m_scroll->widget();
        if (page && page->layout()) {
            // Setting the minimum height can itself resize the page and bring the event straight
            // back to this filter; the flag keeps that from calling in again without end.
            m_fittingPage = true;
            // No height for a width the layout cannot answer (-1, e.g. before the first show).
            page->setMinimumHeight(std::max(0, page->layout()->totalHeightForWidth(page->width())));
            m_fittingPage = false;
        }
    }
    // The event is only observed, never consumed, so the page and the column still handle it
    // themselves.
    return QWidget::eventFilter(watched, event);
}

void LandingView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        retranslate();
        // Renews the translated texts that retranslate() leaves out because they depend on state:
        // the subtitle, the context count and the fastest context.
        refreshContexts();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
