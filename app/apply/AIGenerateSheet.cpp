/*
 * Shows the AI generation sheet on one of three pages: a notice when no provider is available, a
 * form for folder and instruction, and the conversation. Input goes to the AIGenerateState, whose
 * changed signal leads back to refresh(), which picks the page, updates it and lets
 * presentApproval() match the approval sheet to the pending action. The answer returns to the
 * state through a callback. The builders create labels without text that retranslate() fills, so
 * they have to run before it and before refresh().
 */
#include "app/apply/AIGenerateSheet.h"

#include "app/apply/AIGenerateKit.h"
#include "app/apply/ApprovalSheet.h"
#include "app/common/PaneControls.h"
#include "app/forms/FormKit.h"
#include "app/state/AppState.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// These are indexes into m_pages, so they have to match the order in which the constructor adds
// the three pages.
enum Page { noProviderPage = 0, formPage = 1, conversationPage = 2 };

// A widget that paints the glass plate behind its children.
class GlassPlate final : public QWidget {
public:
    GlassPlate(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        LiquidGlassBackground::paint(p, QRectF(rect()), m_radius);
    }

private:
    qreal m_radius;
};

// The folder chooser: a glass plate with the folder symbol and the chosen path (or the
// prompt), truncated in the middle. The path is the file system's text: every character
// shows, hidden and blank-looking ones as marked escapes.
class FolderButton final : public QAbstractButton {
public:
    explicit FolderButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    void setFolder(std::optional<QString> folder, const QString& prompt);
    // The height follows the font in use, which is monospaced once a folder is set, plus 10 points
    // above and below.
    [[nodiscard]] QSize sizeHint() const override {
        return {320, QFontMetrics(textFont()).height() + 2 * kPadV};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        LiquidGlassBackground::paint(p, QRectF(rect()), 10);
        const QFont font = textFont();
        const int icon = 14;
        Symbols::paint(p, QRectF(kPadH, (height() - icon) / 2.0, icon, icon), QStringLiteral("folder"), Brand::accent());
        // The text starts at 12 + 14 + 8 = 34 and ends 12 before the right edge. At the hinted
        // width of 320 that leaves 274 points, beyond which the path is cut in its middle.
        const int left = kPadH + icon + 8;
        p.setPen(FormKit::white(m_folder ? 0.9 : 0.5));
        drawVisibleLine(p, QRectF(left, 0, width() - left - kPadH, height()), visibleText(text()), font, Qt::AlignLeft,
                        Qt::ElideMiddle);
    }

private:
    static constexpr int kPadH = 12, kPadV = 10;
    [[nodiscard]] QFont textFont() const {
        return KitFonts::system(12, QFont::Normal, m_folder ? FontDesign::monospaced : FontDesign::standard);
    }
    std::optional<QString> m_folder;
    QString m_prompt;
};

void FolderButton::setFolder(std::optional<QString> folder, const QString& prompt) {
    m_folder = std::move(folder);
    m_prompt = prompt;
    // The raw text is stored here, and paintEvent() marks its hidden characters. Marking it here
    // too would run the escapes through the marking a second time.
    setText(m_folder.value_or(m_prompt)); // painted through the kit's marking painter
    setToolTip(plainToolTip(m_folder ? visibleText(*m_folder).text : QString()));
    update();
}

// The instruction field on a glass plate.
class GlassLineEdit final : public QLineEdit {
public:
    explicit GlassLineEdit(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setFont(KitFonts::system(12));
        // The same padding as kPadH and kPadV of FolderButton, so both fields of the form have
        // matching insets.
        setTextMargins(12, 10, 12, 10);
        QPalette pal = palette();
        // The base class fills its background with this colour; an opaque one would cover the
        // glass painted before it.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, FormKit::white(0.95));
        pal.setColor(QPalette::PlaceholderText, FormKit::white(0.35));
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        {
            // This painter lives in its own block so that it has ended before
            // QLineEdit::paintEvent() opens another on the same widget. Two painters cannot be
            // active on one widget at once.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            LiquidGlassBackground::paint(p, QRectF(rect()), 10);
        }
        QLineEdit::paintEvent(e);
    }
};

QLabel* sectionHeading(QWidget* parent) {
    QFont font = KitFonts::system(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* heading = FormKit::label(QString(), font, FormKit::white(0.4), parent);
    return heading;
}

// One entry of the conversation.
QWidget* entryWidget(const AIGenerateState::Turn& turn, QWidget* parent) {
    // A reply gets a plate with selectable, wrapped text. Other turns fall through to the compact
    // row below, with a symbol and the action's summary.
    if (turn.kind == AIGenerateState::Turn::Kind::assistantText) {
        auto* plate = new GlassPlate(10, parent);
        plate->setObjectName(QStringLiteral("AssistantText"));
        auto* box = new QVBoxLayout(plate);
        box->setContentsMargins(10, 10, 10, 10);
        // Wrapped at the plate's width, inside a word too long for it: no entry widens the rest.
        auto* text = new VisibleTextLabel(turn.text, KitFonts::system(12), FormKit::white(0.85), plate);
        text->setWordWrap(true);
        text->setSelectable(true); // a copy holds the reply as the tool wrote it
        box->addWidget(text);
        return plate;
    }
    // A turn that is neither assistantText nor actionApproved is drawn as denied, so a new kind of
    // turn needs its own branch here.
    const bool approved = turn.kind == AIGenerateState::Turn::Kind::actionApproved;
    auto* plate = new GlassPlate(8, parent);
    plate->setObjectName(approved ? QStringLiteral("ApprovedAction") : QStringLiteral("DeniedAction"));
    auto* row = new QHBoxLayout(plate);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(AIGenerateKit::symbolLabel(approved ? QStringLiteral("checkmark.circle.fill")
                                                       : QStringLiteral("xmark.circle.fill"),
                                              12, systemColor(approved ? SystemColor::green : SystemColor::red), plate),
                   0, Qt::AlignVCenter);
    auto* summary = new VisibleTextLabel(turn.summary, KitFonts::system(11, QFont::Normal, FontDesign::monospaced),
                                         FormKit::white(0.8), plate);
    summary->setWordWrap(true);
    row->addWidget(summary, 1);
    return plate;
}

} // namespace

// Builds the whole sheet once; later changes only switch pages, set texts and add conversation
// entries. The state receives `onGenerated` and is held here for the sheet's lifetime, while
// `appState` is kept by reference and has to outlive the sheet.
AIGenerateSheet::AIGenerateSheet(AppState& appState, AIGenerateState::OnGenerated onGenerated, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_state(new AIGenerateState(std::move(onGenerated))) {
    // 640 by 620; lower only where the window is too short to hold it (its content scrolls).
    setFixedWidth(640);
    setMinimumHeight(480);
    setMaximumHeight(620);
    // The instruction the user typed stays through a stray Escape: only Cancel and the close
    // button end the sheet.
    setProperty(SheetHost::staysOnEscapeProperty, true);
    new AISheetBackdrop(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout();
    header->setContentsMargins(24, 20, 24, 12);
    header->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addStretch(1);
    titleRow->addWidget(AIGenerateKit::symbolLabel(QStringLiteral("sparkles"), 15, Brand::accent(), this));
    m_title = FormKit::label(QString(), KitFonts::system(16, QFont::Bold, FontDesign::rounded), FormKit::white(1), this);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    m_subtitle = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.5), this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    m_pages = new QStackedWidget(this);
    // The order of these three calls gives the pages their indexes in Page.
    m_pages->addWidget(buildNoProvider());
    m_pages->addWidget(buildForm());
    m_pages->addWidget(buildConversation());
    column->addWidget(m_pages, 1);

    // The close button is in no layout: resizeEvent() places it. Its 18 point symbol gets 14
    // points of room on each side, so the button measures 46 by 46.
    m_close = new FormIconButton(QStringLiteral("xmark.circle.fill"), 18, FormKit::white(0.4), this);
    m_close->setFixedSize(18 + 2 * 14, 18 + 2 * 14);
    connect(m_close, &QAbstractButton::clicked, this, &AIGenerateSheet::dismissSheet);

    connect(m_state, &AIGenerateState::changed, this, &AIGenerateSheet::refresh);
    // The state cannot close the sheet itself, so it asks by signal. Outside a host there is
    // nothing to dismiss and the request has no effect.
    connect(m_state, &AIGenerateState::dismissRequested, this, [this] {
        if (SheetHost* host = SheetHost::of(this)) host->dismiss(this);
    });
    // Providers can come and go while the sheet is open; before the start this switches between
    // the form and the notice.
    connect(&m_appState, &AppState::aiProvidersChanged, this, &AIGenerateSheet::refresh);
    // Texts come first, then refresh() chooses the page and fills in what depends on the state.
    retranslate();
    refresh();
}

ApprovalSheet* AIGenerateSheet::approvalSheet() const {
    return m_approval;
}

// The signals are disconnected before closeSheet(), so that nothing the state emits while closing
// reaches a sheet that is already being destroyed. m_state is tested because the state may be gone
// by then.
AIGenerateSheet::~AIGenerateSheet() {
    if (m_state) {
        m_state->disconnect(this);
        m_state->closeSheet();
    }
}

// Looked up afresh on each call and not kept, so refresh(), refreshForm() and start() each see the
// current provider list.
std::optional<AIGenerateProvider> AIGenerateSheet::availableProvider() const {
    return availableAIProvider(m_appState.aiProviders());
}

QWidget* AIGenerateSheet::buildNoProvider() {
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(24, 0, 24, 0);
    box->setSpacing(8);
    box->addStretch(1);
    box->addWidget(AIGenerateKit::symbolLabel(QStringLiteral("sparkles"), 28, FormKit::white(0.3), page), 0, Qt::AlignHCenter);
    m_noProviderTitle = FormKit::label(QString(), KitFonts::system(13, QFont::DemiBold), FormKit::white(1), page);
    box->addWidget(m_noProviderTitle, 0, Qt::AlignHCenter);
    m_noProviderHint = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.5), page);
    m_noProviderHint->setWordWrap(true);
    m_noProviderHint->setAlignment(Qt::AlignHCenter);
    m_noProviderHint->setFixedWidth(320); // a wrapped label needs its width to know its height
    box->addWidget(m_noProviderHint, 0, Qt::AlignHCenter);
    box->addStretch(1);
    return page;
}

QWidget* AIGenerateSheet::buildForm() {
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 0, 24, 0);
    outer->setSpacing(16);
    outer->addStretch(1);

    auto* part = new QWidget(page);
    part->setMaximumWidth(420);
    auto* box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(14);

    auto* folderBlock = new QVBoxLayout();
    folderBlock->setSpacing(6);
    m_folderHeading = sectionHeading(part);
    folderBlock->addWidget(m_folderHeading);
    auto* folder = new FolderButton(part);
    folder->setObjectName(QStringLiteral("ProjectFolderButton"));
    m_folderButton = folder;
    connect(folder, &QAbstractButton::clicked, this, &AIGenerateSheet::chooseFolder);
    folderBlock->addWidget(folder);
    box->addLayout(folderBlock);

    auto* instructionBlock = new QVBoxLayout();
    instructionBlock->setSpacing(6);
    m_instructionHeading = sectionHeading(part);
    instructionBlock->addWidget(m_instructionHeading);
    m_instruction = new GlassLineEdit(part);
    // Each edit goes to the state at once, so start() does not have to read the field.
    connect(m_instruction, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_state) m_state->setInstruction(text);
    });
    instructionBlock->addWidget(m_instruction);
    box->addLayout(instructionBlock);

    m_start = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), part);
    m_start->setSymbol(QStringLiteral("sparkles"));
    m_start->setCursor(Qt::PointingHandCursor);
    // The style's glow takes room inside the widget, so its left and right widths are added to the
    // 220 points meant for the button.
    m_start->setMaximumWidth(int(220 + GradientButtonStyle::glowLeft + GradientButtonStyle::glowRight));
    // The button owns this effect. refreshForm() casts graphicsEffect() back to this type without
    // a test, so the effect must not be removed or replaced by another kind.
    m_start->setGraphicsEffect(new QGraphicsOpacityEffect(m_start));
    connect(m_start, &KitButton::clicked, this, &AIGenerateSheet::start);
    box->addWidget(m_start, 0, Qt::AlignHCenter);

    outer->addWidget(part, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Together with the maximum set above, this pins the form to 420 points. The 640 point sheet
    // less its two margins of 24 leaves 592, in which the form is centred.
    part->setMinimumWidth(420);
    return page;
}

QWidget* AIGenerateSheet::buildConversation() {
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new AIHairline(page));

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    useThinScrollBar(scroll);
    // The viewport and the content must not fill their backgrounds, or they would hide the aurora
    // behind the conversation.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(8);
    // Entries have a layout of their own inside the list, so refreshConversation() can simply
    // append and new ones still land above the thinking row and the error.
    m_entries = new QVBoxLayout();
    m_entries->setSpacing(8);
    list->addLayout(m_entries);

    m_thinking = new QWidget(content);
    auto* thinking = new QHBoxLayout(m_thinking);
    thinking->setContentsMargins(4, 0, 4, 0);
    thinking->setSpacing(6);
    thinking->addWidget(new BusyIndicator(m_thinking));
    m_thinkingText = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.6), m_thinking);
    thinking->addWidget(m_thinkingText);
    thinking->addStretch(1);
    list->addWidget(m_thinking);

    m_error = new QWidget(content);
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    error->addWidget(AIGenerateKit::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                                systemColor(SystemColor::orange), m_error),
                     0, Qt::AlignTop);
    m_errorText = new VisibleTextLabel(QString(), KitFonts::system(11), systemColor(SystemColor::orange), m_error);
    m_errorText->setObjectName(QStringLiteral("SessionError"));
    m_errorText->setWordWrap(true);
    m_errorText->setSelectable(true);
    error->addWidget(m_errorText, 1);
    list->addWidget(m_error);
    // Takes up the spare height, so a short conversation stays at the top.
    list->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget() turned it on
    box->addWidget(scroll, 1);

    box->addWidget(new AIHairline(page));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 12, 16, 12);
    footer->addStretch(1);
    m_cancel = AIGenerateKit::borderlessButton(FormKit::white(0.7), page);
    connect(m_cancel, &QPushButton::clicked, this, &AIGenerateSheet::cancel);
    footer->addWidget(m_cancel);
    box->addLayout(footer);
    return page;
}

void AIGenerateSheet::retranslate() {
    m_title->setText(l10n("Generate with AI"));
    m_subtitle->setText(l10n("It only ever suggests a manifest — you approve every action it wants to take."));
    m_close->setToolTip(l10n("Close"));
    m_noProviderTitle->setText(l10n("No AI provider available"));
    m_noProviderHint->setText(l10n("Enable a detected CLI (claude or codex) from About → AI backup."));
    // Upper case is applied after translation, so the lookup key keeps its normal spelling.
    m_folderHeading->setText(l10n("Project Folder").toUpper());
    m_instructionHeading->setText(l10n("Instruction (optional)").toUpper());
    m_instruction->setPlaceholderText(l10n("e.g. \"use 3 replicas\", \"target the staging namespace\""));
    m_thinkingText->setText(l10n("Thinking…"));
    m_cancel->setText(l10n("Cancel"));
    // The start button's text and the folder prompt depend on the state as well as the language,
    // so they are set there.
    refreshForm();
}

// Brings the sheet in line with the state and can be called at any time, also when nothing has
// changed. Once the session has started, the conversation stays up even if the provider goes away,
// since availability only decides between the two pages before it.
void AIGenerateSheet::refresh() {
    if (!m_state) return;
    if (m_state->started()) {
        m_pages->setCurrentIndex(conversationPage);
        refreshConversation();
    } else {
        m_pages->setCurrentIndex(availableProvider() ? formPage : noProviderPage);
        refreshForm();
    }
    presentApproval();
}

void AIGenerateSheet::refreshForm() {
    if (!m_state) return;
    // The cast relies on buildForm(), which stores a FolderButton in this member.
    static_cast<FolderButton*>(m_folderButton)->setFolder(m_state->projectFolder(), l10n("Choose a project folder…"));
    const auto provider = availableProvider();
    m_start->setText(provider ? l10n("Generate with %@", displayName(provider->kind)) : QString());
    // Only the folder is required here. A missing provider is handled by refresh(), which shows
    // the notice instead of the form, and again by start().
    m_start->setEnabled(m_state->projectFolder().has_value());
    static_cast<QGraphicsOpacityEffect*>(m_start->graphicsEffect())->setOpacity(m_start->isEnabled() ? 1.0 : 0.45);
}

void AIGenerateSheet::refreshConversation() {
    const QList<AIGenerateState::Turn>& turns = m_state->turns();
    QWidget* content = m_thinking->parentWidget();
    // Only turns not yet drawn are added: with 3 shown and 5 in the list, this adds turns[3] and
    // turns[4] and leaves the count at 5. It relies on the list growing at its end; a change to an
    // earlier turn would not be redrawn.
    for (; m_shownTurns < turns.size(); ++m_shownTurns) m_entries->addWidget(entryWidget(turns[m_shownTurns], content));
    m_thinking->setVisible(m_state->working());
    m_error->setVisible(m_state->sessionError().has_value());
    m_errorText->setText(m_state->sessionError().value_or(QString()));
}

// Compares the approval sheet on show with the state's pending action. The same action keeps its
// sheet, so repeated refreshes do not rebuild it under the user; a different or missing action
// dismisses it, and a pending one without a sheet gets a new one.
void AIGenerateSheet::presentApproval() {
    SheetHost* host = SheetHost::of(this);
    const std::optional<AIAction>& pending = m_state->pendingAction();
    if (m_approval && (!pending || m_approval->action().id() != pending->id())) {
        ApprovalSheet* leaving = m_approval;
        // Cleared before the dismissal, so that code running during dismiss() no longer finds the
        // leaving sheet as the current one.
        m_approval = nullptr;
        if (host && host->isPresenting(leaving)) host->dismiss(leaving);
    }
    // Without a host, which may be the case while the constructor runs, nothing is presented; the
    // action stays pending and a later refresh() tries again.
    if (!pending || m_approval || !host) return;
    QPointer<AIGenerateState> state = m_state;
    // `pending` refers to the state's own value, which can change while the user decides. The copy
    // ties the answer to the action that was shown.
    const AIAction action = *pending;
    m_approval = new ApprovalSheet(action, m_state->projectFolder(), [state, action](bool approved) {
        if (state) state->resolveAction(action, approved);
    });
    ApprovalSheet* sheet = m_approval;
    // Gone without a decision (Escape): the action is dropped and the conversation rests.
    QPointer<AIGenerateSheet> self(this);
    // The host reports each sheet it dismisses, hence the comparison first. With the approval
    // sheet as context object the connection ends when that sheet is destroyed, so the raw pointer
    // in the capture cannot outlive it here.
    connect(host, &SheetHost::dismissed, sheet, [self, state, sheet](QWidget* dismissed) {
        if (dismissed != sheet) return;
        // Lets a later refresh() present again. The comparison keeps a newer approval sheet from
        // being forgotten when an older one leaves.
        if (self && self->m_approval == sheet) self->m_approval = nullptr;
        if (!sheet->isDecided() && state) state->dropPendingAction();
    });
    host->present(sheet);
}

// The choice arrives through a callback, by which time the sheet or its state may be gone, so both
// are tested. An empty path changes nothing and an earlier folder stays.
void AIGenerateSheet::chooseFolder() {
    QPointer<AIGenerateSheet> self(this);
    DesktopServices::current().chooseDirectory(this, l10n("Project Folder"), [self](const QString& path) {
        if (self && self->m_state && !path.isEmpty()) self->m_state->setProjectFolder(path);
    });
}

void AIGenerateSheet::start() {
    const auto provider = availableProvider();
    // The provider is looked up again at the click, because the one named on the button may have
    // gone since it was drawn; then nothing starts.
    if (!provider || !m_state) return;
    m_state->startAgent(provider->kind, provider->path);
}

// Tells the state to cancel before the sheet goes. The close button's dismissSheet() skips that
// step and leaves the state to the destructor's closeSheet().
void AIGenerateSheet::cancel() {
    if (m_state) m_state->cancel();
    if (SheetHost* host = SheetHost::of(this)) host->dismiss(this);
}

void AIGenerateSheet::dismissSheet() {
    if (SheetHost* host = SheetHost::of(this)) host->dismiss(this);
}

void AIGenerateSheet::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void AIGenerateSheet::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Keeps the button in the top right corner, at x = 640 - 46 = 594, and above the header, which
    // covers the same area.
    m_close->move(width() - m_close->width(), 0);
    m_close->raise();
}

} // namespace tolvik
