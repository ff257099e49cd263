/*
 * Runs the first-start tour: a left column with mascot, speech bubble and checklist beside a card
 * that shows one page at a time. m_step is the single source of what is shown; the buttons and
 * checklist rows change it through goTo(), and showStep() then brings the widgets in line with it.
 * m_boops counts the high fives on the current step and, together with the step, picks the
 * bubble's text. Springs are handed down as pointers, where null means no animation. The tour ends
 * only in primary() on the last step, which calls the host's callback.
 */
#include "app/onboarding/OnboardingView.h"

#include "app/landing/LandingParts.h"
#include "app/landing/TolvikMascot.h"
#include "app/onboarding/TourPages.h"
#include "app/onboarding/TourParts.h"
#include "app/common/TitlebarProxy.h"
#include "app/common/WindowStrip.h"
#include "app/state/AppState.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

constexpr int kPadding = 32;
constexpr int kMaxRowWidth = 1200;
constexpr int kLeftWidth = 264;
// The band at the top of the tour where the window's buttons sit.
constexpr int kTitleRow = 36;

QFont tracked(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// A borderless text button in white 70 % ("Skip tour", "Back").
KitButton* quietButton(QWidget* parent) {
    auto* b = new KitButton(QString(), std::make_shared<PressableStyle>(), parent);
    b->setLabelColor(tourWhite(0.7));
    return b;
}

// The height is the spacer's preferred one: with the Expanding policy it grows with spare room,
// and Qt may also squeeze it below that height when the column is short.
QSpacerItem* flexible(int minimum) { return new QSpacerItem(0, minimum, QSizePolicy::Minimum, QSizePolicy::Expanding); }

} // namespace

// Static, so the pointer that motion() makes from it stays valid for as long as a callee needs it.
const Spring& OnboardingView::tourAnimation() {
    static const Spring spring{0.45, 0.72, 0};
    return spring;
}

OnboardingView::OnboardingView(AppState& state, std::function<void()> onDone, QWidget* parent)
    : OnboardingView(state, 0, std::move(onDone), parent) {}

// startStep is taken as it is, without the clamp that goTo() applies, so the caller has to pass a
// step from 0 to lastStep.
OnboardingView::OnboardingView(AppState& state, int startStep, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_state(state), m_onDone(std::move(onDone)), m_step(startStep) {
    setObjectName(QStringLiteral("OnboardingView"));
    markTitleRow(this, kTitleRow);
    m_backdrop = new AuroraBackground(1.0, this);
    // The band above the row is the window's title row: it moves and zooms the window.
    m_titleRow = new QWidget(this);
    new TitlebarProxy(m_titleRow);
    m_content = new QWidget(this);
    build();
    retranslate();
    // Shows the first page without animation. It passes newPage as true because m_step already
    // holds the start step and goTo() would see no change, leaving the page host empty.
    showStep(nullptr, true);
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::build() {
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(32);

    // The left column: brand, mascot, bubble, checklist.
    m_left = new QWidget(m_content);
    m_left->setFixedWidth(kLeftWidth);
    auto* left = new QVBoxLayout(m_left);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(14);
    m_brand = new BowTieLine(QSizeF(18, 9), Brand::palette().value(2),
                             tracked(KitFonts::system(12, QFont::ExtraBold, FontDesign::rounded), 3), Qt::white, 8,
                             m_left);
    m_brand->setText(QStringLiteral("TOLVIK KUBE")); // the product's name, in every language
    left->addWidget(m_brand, 0, Qt::AlignHCenter);
    left->addItem(flexible(8));
    m_mascot = tourMascotButton(m_left);
    connect(m_mascot, &QAbstractButton::clicked, this, &OnboardingView::highFive);
    left->addWidget(m_mascot, 0, Qt::AlignHCenter);
    m_bubble = new TourBubble(m_left);
    left->addWidget(m_bubble, 0, Qt::AlignHCenter);
    left->addItem(flexible(8));
    auto* checklist = new QVBoxLayout;
    checklist->setSpacing(6);
    m_checklistTitle = tourLabel(m_left, tracked(KitFonts::system(9, QFont::ExtraBold, FontDesign::monospaced), 1.2),
                                 tourWhite(0.4));
    m_checklistTitle->setContentsMargins(12, 0, 0, 0);
    checklist->addWidget(m_checklistTitle);
    // One row for each step, lastStep included, so m_rows needs lastStep + 1 slots.
    for (int i = 0; i <= lastStep; ++i) {
        auto* r = new ChecklistRow(i, m_left);
        // motion() is asked at the click, not here, so a change of the reduced motion setting
        // counts from the next click on.
        connect(r, &QAbstractButton::clicked, this, [this, i] { goTo(i, motion(tourAnimation())); });
        m_rows[std::size_t(i)] = r;
        checklist->addWidget(r);
    }
    left->addLayout(checklist);
    left->addItem(flexible(8));
    row->addWidget(m_left);

    // The tour card: progress, the page, the footer.
    m_card = new TourCardSurface(m_content);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(28, 28, 28, 28);
    card->setSpacing(22);

    auto* progress = new QHBoxLayout;
    m_progress = tourLabel(m_card, tracked(KitFonts::system(10, QFont::Bold, FontDesign::monospaced), 1.4),
                           tourWhite(0.55));
    progress->addWidget(m_progress, 0, Qt::AlignVCenter);
    progress->addStretch(1);
    m_skip = quietButton(m_card);
    connect(m_skip, &QAbstractButton::clicked, this, &OnboardingView::skip);
    progress->addWidget(m_skip, 0, Qt::AlignVCenter);
    card->addLayout(progress);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal bar can stay off:
    // pages wrap or shrink to the width and scroll only downwards.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A page taller than the card shows that it scrolls: the indicator, and the cut line
    // fading out.
    useThinScrollBar(m_scroll);
    fadeScrolledEdges(m_scroll);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 18, 0, 18);
    scrolledColumn->setSpacing(0);
    m_pageHost = new TourPageHost(scrolled);
    auto* centred = new QHBoxLayout;
    // The page takes the width first, up to 580, and the two zero stretches share what is left. In
    // a row 784 wide that is 102 on either side; in one narrower than 580 they get nothing.
    m_pageHost->setMaximumWidth(580);
    centred->addStretch(0);
    centred->addWidget(m_pageHost, 1);
    centred->addStretch(0);
    scrolledColumn->addLayout(centred);
    // Takes the spare height, so a short page stays at the top.
    scrolledColumn->addStretch(1);
    m_scroll->setWidget(scrolled);
    scrolled->setAutoFillBackground(false); // setWidget() turns it on: the card shows through
    card->addWidget(m_scroll, 1);

    auto* footer = new QHBoxLayout;
    m_back = quietButton(m_card);
    QSizePolicy keepsPlace = m_back->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true); // on the first page it is neither seen nor usable
    m_back->setSizePolicy(keepsPlace);
    connect(m_back, &QAbstractButton::clicked, this, &OnboardingView::back);
    footer->addWidget(m_back, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_primary = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), m_card);
    connect(m_primary, &QAbstractButton::clicked, this, &OnboardingView::primary);
    footer->addWidget(m_primary, 0, Qt::AlignVCenter);
    card->addLayout(footer);
    row->addWidget(m_card, 1);

    // Return presses the primary button, whatever has the focus inside the tour.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Going through click() keeps primary() the one route for mouse and keyboard, and a
        // disabled button would ignore the key as it ignores the mouse. Both keys are needed: Qt
        // reports the keypad's Enter apart from Return.
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_primary, &QAbstractButton::click);
    }
}

// Returns null under reduced motion, otherwise the address of its argument. The spring therefore
// has to outlive the call that uses the pointer: a temporary passed within the same expression
// does, but the result must not be stored.
const Spring* OnboardingView::motion(const Spring& spring) const {
    return ReduceMotion::enabled() ? nullptr : &spring;
}

// The target is clamped, so callers can pass a neighbouring step without a range check. Choosing
// the step already shown keeps its page and scroll position, but still resets the high fives and
// refreshes the rest.
void OnboardingView::goTo(int target, const Spring* spring) {
    const int step = TourSteps::clamp(target);
    const bool newPage = step != m_step;
    m_step = step;
    m_boops = 0;
    showStep(spring, newPage);
}

// Only the mascot and the bubble depend on the count, so the page and the checklist are left
// alone.
void OnboardingView::highFive() {
    ++m_boops;
    m_mascot->mascot()->setBoops(m_boops);
    refreshBubble(motion(Animation::pandel::snappy()));
}

// Skipping leads to the last page and does not end the tour; the host's callback still waits for
// the primary button there.
void OnboardingView::skip() { goTo(lastStep, motion(tourAnimation())); }

void OnboardingView::back() { goTo(m_step - 1, motion(tourAnimation())); }

void OnboardingView::primary() {
    if (m_step == lastStep) {
        // The host may take the view down in answer; the call runs on a copy.
        const std::function<void()> done = m_onDone;
        // An empty callback leaves the tour on its last page. After the call nothing may touch
        // this object, hence the immediate return.
        if (done) done();
        return;
    }
    goTo(m_step + 1, motion(tourAnimation()));
}

// Null when the host holds no page or one that is not a TourPage.
TourPage* OnboardingView::page() const { return qobject_cast<TourPage*>(m_pageHost->page()); }

// Brings the widgets in line with m_step and m_boops, so both have to be set before the call.
// Without newPage the page stays as it is, and whatever state it holds survives.
void OnboardingView::showStep(const Spring* pageSpring, bool newPage) {
    m_mascot->mascot()->setBoops(m_boops);
    // The change of outfit is animated only on a visible view; during construction it is set at
    // once.
    m_mascot->mascot()->setOutfit(TourSteps::outfit(m_step), pageSpring != nullptr && isVisible());
    refreshBubble(pageSpring);
    for (ChecklistRow* r : m_rows) r->setRelation(chapterRelation(r->index(), m_step));
    m_progress->setText(ownText(TourSteps::progressText(m_step)));
    m_skip->setVisible(TourSteps::showsSkip(m_step));
    const bool back = TourSteps::backUsable(m_step);
    m_back->setEnabled(back);
    m_back->setVisible(back);
    setPrimaryLabel();
    if (newPage) {
        m_pageHost->setPage(makeTourPage(m_step, m_state), pageSpring);
        // The scroll area is shared by all pages, so a new one would otherwise open at the
        // position where the last was left.
        m_scroll->verticalScrollBar()->setValue(0);
    }
}

void OnboardingView::refreshBubble(const Spring* spring) {
    m_bubble->setBubble(TourSteps::bubbleText(m_step, m_boops), TourSteps::bubbleIdentity(m_step, m_boops), spring);
}

// Draws the label itself, since it puts an arrow behind the text. Text and font are copied into
// the painter, so it has to be called again whenever the step or the language changes.
void OnboardingView::setPrimaryLabel() {
    m_primaryText = TourSteps::primaryLabel(m_step);
    m_primary->setText(ownText(m_primaryText));
    m_primary->setAccessibleName(m_primaryText);
    const QFont font = m_primary->font();
    const QFontMetricsF m(font);
    const qreal arrow = std::round(m.height() * 0.8);
    // Measured on the same visibleText() that the painter draws, so the reserved width matches
    // what appears.
    const qreal textWidth = m.horizontalAdvance(visibleText(m_primaryText).text);
    // With a line height of 16 and a text 90.3 wide, the arrow is round(12.8) = 13 and the label
    // is ceil(113.3) = 114 by 16. Rounding up keeps the last letter from being cut, and the gap
    // before the arrow is at least 10.
    const QSize size(int(std::ceil(textWidth + 10 + arrow)), int(std::ceil(m.height())));
    m_primary->setLabelPainter(
        [text = m_primaryText, font, arrow, textWidth](QPainter& p, const QRectF& r) {
            p.setPen(Qt::white);
            drawVisibleLine(p, QRectF(r.left(), r.top(), textWidth, QFontMetricsF(font).height()), visibleText(text), font,
                            Qt::AlignLeft);
            Symbols::paint(p, QRectF(r.right() - arrow, r.center().y() - arrow / 2, arrow, arrow),
                           QStringLiteral("arrow.right"), Qt::white);
        },
        size);
}

// Sets again each text that this view owns, for the current step. The page in the host is not
// rebuilt, so the reader keeps their place.
void OnboardingView::retranslate() {
    m_mascot->setToolTip(l10n("Give Tolvik a high five"));
    m_mascot->setAccessibleName(l10n("Give Tolvik a high five"));
    m_checklistTitle->setText(l10n("SUIT-UP CHECKLIST"));
    for (ChecklistRow* r : m_rows) {
        const QString title = l10n(TourSteps::chapters().at(std::size_t(r->index())));
        r->setText(ownText(title));
        r->setAccessibleName(title);
    }
    m_skip->setText(l10n("Skip tour"));
    // The row keeps its height on the last page, where "Skip tour" is gone.
    m_progress->setMinimumHeight(std::max(0, m_skip->sizeHint().height()));
    m_back->setText(l10n("Back"));
    m_progress->setText(ownText(TourSteps::progressText(m_step)));
    setPrimaryLabel();
    // No spring: a change of language swaps the words in place and is not a new remark.
    m_bubble->setBubble(TourSteps::bubbleText(m_step, m_boops), TourSteps::bubbleIdentity(m_step, m_boops), nullptr);
}

void OnboardingView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The default action takes the keyboard first (a host that reparents the view loses
    // any focus given before).
    if (!isAncestorOf(QApplication::focusWidget())) m_primary->setFocus();
}

void OnboardingView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void OnboardingView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_backdrop->setGeometry(rect());
    m_titleRow->setGeometry(0, 0, width(), kTitleRow);
    // The window's buttons keep their band at the top; the row is at most 1200 wide with
    // its padding, centred.
    const int top = std::max(kPadding, kTitleRow);
    // At a width of 1400 the frame is 1200, so the content starts at 100 + 32 = 132 and is 1136
    // wide; at 1000 it starts at 32 and is 936 wide.
    const int frame = std::min(width(), kMaxRowWidth);
    const int x = (width() - frame) / 2 + kPadding;
    // The content starts where the title row ends, so it does not cover the area that drags the
    // window. The lower limits of 0 keep a very small window from giving a negative size.
    m_content->setGeometry(x, top, std::max(0, frame - 2 * kPadding), std::max(0, height() - top - kPadding));
}

} // namespace tolvik
