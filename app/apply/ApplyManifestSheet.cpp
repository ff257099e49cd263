#include "app/apply/ApplyManifestSheet.h"

#include "app/apply/ApplyManifestState.h"
#include "app/forms/FormKit.h"
#include "app/forms/HiddenCharactersNote.h"
#include "app/logs/LogWidgets.h"
#include "app/state/AppState.h"
#include "app/state/ClusterSession.h"
#include "ui-kit/VisibleText.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace tolvik {

namespace {

constexpr qreal kSheetCorner = 16;  // the sheet host's panel corner
constexpr int kSummaryHeight = 130;

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The tool row's capsules: symbol and 11-point medium text, inset 10 × 5, on white at 7 %.
class CapsuleStyle final : public ButtonStyle {
public:
    [[nodiscard]] QSize sizeFor(const KitButton& button) const override {
        const QSizeF s = button.labelSize();
        return QSize(int(std::ceil(s.width())) + 20, int(std::ceil(s.height())) + 10);
    }
    void paint(QPainter& painter, const KitButton& button) const override {
        const QRectF r = QRectF(button.rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(FormKit::white(0.07));
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        button.paintLabel(painter, r, button.labelColor());
    }
};

KitButton* capsule(const QString& symbol, QWidget* parent) {
    auto* b = new KitButton(QString(), std::make_shared<CapsuleStyle>(), parent);
    b->setSymbol(symbol);
    b->setFont(KitFonts::system(11, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setPixmap(Symbols::pixmap(name, size, color, 2.0));
    l->setFixedSize(size, size);
    l->setScaledContents(true);
    return l;
}

// A row of the unresolved kinds: red at 10 % in a rounded rectangle of radius 8, outlined
// with a 1-point line of red at 25 %.
class UnresolvedRow final : public QWidget {
public:
    explicit UnresolvedRow(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = systemColor(SystemColor::red);
        fill.setAlphaF(0.10);
        QColor line = systemColor(SystemColor::red);
        line.setAlphaF(0.25);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(line, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 8, 8);
    }
};

// The namespace tag of a parsed row: 10-point medium text on a capsule of white at 8 %,
// every character of the namespace shown (the marks in their own colour).
class NamespaceTag final : public QWidget {
public:
    NamespaceTag(const QString& ns, QWidget* parent) : QWidget(parent), m_ns(ns), m_shown(visibleText(ns)) {
        setFont(KitFonts::system(10, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] const QString& text() const { return m_ns; }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(fm.horizontalAdvance(m_shown.text))) + 2 * kPadH, int(std::ceil(fm.height())) + 2 * kPadV};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FormKit::white(0.08));
        const QRectF r = QRectF(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(FormKit::white(0.5));
        drawVisibleLine(p, r.adjusted(kPadH, kPadV, -kPadH, -kPadV), m_shown, font(), Qt::AlignHCenter);
    }

private:
    static constexpr int kPadH = 7, kPadV = 2;
    QString m_ns;
    VisibleText m_shown;
};

// A label of the summary that shows the draft's or the cluster's text: every character.
VisibleTextLabel* outsideLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new VisibleTextLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

std::optional<QString> readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return result;
}

} // namespace

ApplyManifestSheet::ApplyManifestSheet(ClusterSession& session, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent), m_state(new ApplyManifestState(session, toasts, this)) {
    setObjectName(QStringLiteral("ApplyManifestSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    // A stray Escape does not throw the draft away: only the sheet's own controls close it.
    setProperty(SheetHost::staysOnEscapeProperty, true);
    buildLayout();
    connect(m_state, &ApplyManifestState::changed, this, &ApplyManifestSheet::stateChanged);
    connect(m_state, &ApplyManifestState::applied, this, &ApplyManifestSheet::closeSheet);
    retranslate();
    stateChanged();
}

ApplyManifestSheet::~ApplyManifestSheet() = default;

void ApplyManifestSheet::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout();
    header->setContentsMargins(16, 20, 16, 12);
    header->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addStretch(1);
    m_headerIcon = symbolLabel(QStringLiteral("doc.badge.plus"), 15, Brand::accent(), this);
    titleRow->addWidget(m_headerIcon);
    m_title = FormKit::label(QString(), KitFonts::system(16, QFont::Bold), FormKit::white(1.0), this);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    // Names the context as the kubeconfig holds it: every character shows.
    m_subtitle = new VisibleTextLabel(QString(), KitFonts::system(11), FormKit::white(0.5), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    // Tool row.
    auto* tools = new QHBoxLayout();
    tools->setContentsMargins(16, 0, 16, 8);
    tools->setSpacing(8);
    m_chooseFile = capsule(QStringLiteral("folder"), this);
    m_chooseFile->setLabelColor(FormKit::white(0.75));
    m_new = capsule(QStringLiteral("doc"), this);
    m_generate = capsule(QStringLiteral("sparkles"), this);
    tools->addWidget(m_chooseFile);
    tools->addWidget(m_new);
    tools->addWidget(m_generate);
    tools->addStretch(1);
    column->addLayout(tools);

    // Editor, below the line that counts the characters it shows marked.
    m_editor = new ExactTextEdit(this);
    m_hiddenNote = new HiddenCharactersNote(*m_editor, this);
    m_hiddenNote->setObjectName(QStringLiteral("ApplyManifestHiddenNote"));
    auto* noteRow = new QHBoxLayout();
    noteRow->setContentsMargins(16, 0, 16, 6);
    noteRow->addWidget(m_hiddenNote);
    column->addLayout(noteRow);
    m_editor->setFrameShape(QFrame::NoFrame);
    QFont mono = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    mono.setStyleStrategy(QFont::PreferNoShaping);
    m_editor->setFont(mono);
    m_editor->document()->setDocumentMargin(10);
    m_editor->setMinimumHeight(240);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255,255,255,230); }"));
    m_editor->setTabChangesFocus(false);
    useThinScrollBar(m_editor, Qt::Vertical | Qt::Horizontal);
    auto* glass = liquidGlass(m_editor, 12);
    auto* editorRow = new QHBoxLayout();
    editorRow->setContentsMargins(16, 0, 16, 0);
    editorRow->addWidget(glass);
    column->addLayout(editorRow, 1);

    // Summary.
    m_summary = new QScrollArea(this);
    m_summary->setFrameShape(QFrame::NoFrame);
    m_summary->setWidgetResizable(true);
    m_summary->setFixedHeight(kSummaryHeight);
    m_summary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summary->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_summary->setAutoFillBackground(false);
    m_summary->viewport()->setAutoFillBackground(false);
    m_summary->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    useThinScrollBar(m_summary);
    m_summaryBody = new QWidget();
    m_summaryRows = new QVBoxLayout(m_summaryBody);
    m_summaryRows->setContentsMargins(16, 10, 16, 10);
    m_summaryRows->setSpacing(6);
    m_summary->setWidget(m_summaryBody);
    m_summaryBody->setAutoFillBackground(false);  // setWidget() turned it on
    column->addWidget(m_summary);

    // Footer.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, FormKit::white(0.06));
    divider->setPalette(dp);
    column->addWidget(divider);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 12 - int(GradientButtonStyle::glowTop), 16 - int(GradientButtonStyle::glowRight),
                               12 - int(GradientButtonStyle::glowBottom));
    footer->setSpacing(12);
    m_hint = FormKit::label(QString(), KitFonts::system(10), FormKit::white(0.35), this);
    m_hint->setMinimumWidth(0);
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_hint, 1);
    m_cancel = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_cancel->setFont(KitFonts::system(13));
    m_cancel->setLabelColor(FormKit::white(0.7));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setFocusPolicy(Qt::TabFocus);
    footer->addWidget(m_cancel);
    m_apply = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), this);
    m_apply->setFont(KitFonts::system(13, QFont::DemiBold));
    m_apply->setCursor(Qt::PointingHandCursor);
    m_apply->setFocusPolicy(Qt::TabFocus);
    m_apply->setGraphicsEffect(new QGraphicsOpacityEffect(m_apply));
    footer->addWidget(m_apply);
    column->addLayout(footer);

    // The close button, over everything in the top trailing corner.
    m_close = new FormIconButton(QStringLiteral("xmark.circle.fill"), 18, FormKit::white(0.4), this);
    m_close->raise();

    connect(m_chooseFile, &QAbstractButton::clicked, this, &ApplyManifestSheet::chooseFile);
    connect(m_new, &QAbstractButton::clicked, this, [this] { m_state->setDraft(QString()); });
    connect(m_generate, &QAbstractButton::clicked, this, &ApplyManifestSheet::generate);
    connect(m_cancel, &QAbstractButton::clicked, this, &ApplyManifestSheet::closeSheet);
    connect(m_apply, &QAbstractButton::clicked, this, &ApplyManifestSheet::confirmApply);
    connect(m_close, &QAbstractButton::clicked, this, &ApplyManifestSheet::closeSheet);
    // Every draft passes through the editor (syncEditor()): the note counts the marks it shows.
    connect(m_editor, &ExactTextEdit::exactTextChanged, this, [this] { m_state->setDraft(m_editor->exactText()); });
}

void ApplyManifestSheet::setGenerateFactory(GenerateFactory factory) {
    m_generateFactory = std::move(factory);
    refreshControls();
}

void ApplyManifestSheet::setAIProviders(QList<AIProviderConfig> providers) {
    m_providers = std::move(providers);
    refreshControls();
}

void ApplyManifestSheet::followAIProviders(const AppState& state) {
    setAIProviders(state.aiProviders());
    connect(&state, &AppState::aiProvidersChanged, this, [this, &state] { setAIProviders(state.aiProviders()); });
}

bool ApplyManifestSheet::aiAvailable() const { return ApplyManifestDraft::aiAvailable(m_providers); }

void ApplyManifestSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_shownOnce) return;
    m_shownOnce = true;
    m_state->loadDefinitions();
    m_editor->setFocus();
}

void ApplyManifestSheet::chooseFile() {
    QPointer<ApplyManifestSheet> self(this);
    DesktopServices::current().chooseOpenFile(this, l10n("Choose File…"), QStringLiteral("YAML (*.yaml *.yml)"),
                                              [self](const QString& path) {
        if (self && !path.isEmpty()) self->loadFile(path);
    }, {});
}

void ApplyManifestSheet::loadFile(const QString& path) {
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        const std::optional<QString> contents = watcher->result();
        if (contents) m_state->setDraft(*contents);
        emit fileRead(path, contents.has_value());
    });
    watcher->setFuture(QtConcurrent::run(readUtf8File, path));
}

void ApplyManifestSheet::generate() {
    if (!m_generateFactory || !aiAvailable()) return;
    QPointer<ApplyManifestState> target(m_state);
    QWidget* sheet = m_generateFactory([target](const QString& yaml) {
        if (target) target->setDraft(yaml);
    });
    if (!sheet) return;
    if (SheetHost* host = SheetHost::of(this)) {
        host->present(sheet);
    } else {
        delete sheet;
    }
}

void ApplyManifestSheet::confirmApply() {
    if (!m_state->parse().canApply() || m_state->applying() || (m_confirmation && m_confirmation->isVisible())) return;
    const QString title =
        l10nCount(std::int64_t(m_state->parse().docs.size()), "Apply %d object to %@?", "Apply %d objects to %@?", m_state->contextName());
    auto* box = new ConfirmationSheet(title, QString(), l10n("Apply"));
    QPointer<ApplyManifestState> target(m_state);
    connect(box, &ConfirmationSheet::confirmed, this, [target] {
        if (target) target->applyAll();
    });
    m_confirmation = box;
    box->present(this);
}

void ApplyManifestSheet::closeSheet() {
    if (m_confirmation) m_confirmation->cancel();
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) {
        host->dismiss(this);
    } else {
        hide();
    }
}

void ApplyManifestSheet::stateChanged() {
    syncEditor();
    refreshControls();
    rebuildSummary();
}

void ApplyManifestSheet::syncEditor() {
    // Text that came from elsewhere (a file, "New", the AI sheet) replaces the editor's,
    // which then holds it exactly: the draft stays that text until the user edits it.
    if (m_editor->exactText() == m_state->draft()) return;
    m_editor->setExactText(m_state->draft());
}

void ApplyManifestSheet::refreshControls() {
    const bool hasText = !m_state->draft().isEmpty();
    m_new->setEnabled(hasText);
    m_new->setLabelColor(FormKit::white(hasText ? 0.75 : 0.30));
    const bool ai = aiAvailable();
    m_generate->setEnabled(ai && m_generateFactory);
    m_generate->setLabelColor(ai ? Brand::accent() : FormKit::white(0.30));
    m_generate->setToolTip(ai ? QString() : l10n("Enable a detected CLI in About → AI backup"));
    const bool canApply = !m_state->applying() && m_state->parse().canApply();
    m_apply->setEnabled(canApply);
    static_cast<QGraphicsOpacityEffect*>(m_apply->graphicsEffect())->setOpacity(canApply ? 1.0 : 0.45);
    m_chooseFile->update();
    m_new->update();
    m_generate->update();
}

void ApplyManifestSheet::rebuildSummary() {
    // Old rows go later: a language change may be on its way through them right now.
    while (QLayoutItem* item = m_summaryRows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const DraftParse& parse = m_state->parse();
    QWidget* body = m_summaryBody;
    const QFont small = KitFonts::system(11);
    if (parse.error) {
        auto* row = new QWidget(body);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const QColor orange = systemColor(SystemColor::orange);
        h->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, orange, row), 0, Qt::AlignTop);
        auto* label = outsideLabel(*parse.error, small, orange, row);
        label->setSelectable(true);
        h->addWidget(label, 1);
        m_summaryRows->addWidget(row);
    } else if (ApplyManifestDraft::isBlank(m_state->draft())) {
        auto* label = FormKit::label(l10n("Paste or write a manifest above, or choose a file."), small,
                                     FormKit::white(0.4), body);
        label->setWordWrap(true);
        m_summaryRows->addWidget(label);
    } else {
        for (const K8sYAML::ParsedManifest& doc : parse.docs) {
            auto* content = new QWidget();
            auto* h = new QHBoxLayout(content);
            h->setContentsMargins(10, 6, 10, 6);
            h->setSpacing(10);
            h->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), 12, systemColor(SystemColor::green), content));
            auto* kind = new VisibleTextLabel(text(doc.kind), KitFonts::system(11, QFont::DemiBold), Brand::accent(), content);
            h->addWidget(kind);
            QFont mono = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
            mono.setStyleStrategy(QFont::PreferNoShaping);
            auto* name = new FormKit::ElidedLabel(content);
            name->setFont(mono);
            FormKit::setColor(name, FormKit::white(0.85));
            // The draft's own text: hidden and blank-looking characters show as their marked
            // escapes, so a name that spells an escape out looks unlike one that holds it.
            name->setFullText(text(doc.name));
            h->addWidget(name, 1);
            if (doc.namespaceName) h->addWidget(new NamespaceTag(text(*doc.namespaceName), content));
            auto* row = liquidGlass(content, 8);
            row->setParent(body);
            m_summaryRows->addWidget(row);
        }
        for (const std::string& kind : parse.unresolvedKinds) {
            auto* row = new UnresolvedRow(body);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 6, 10, 6);
            h->setSpacing(10);
            const QColor red = systemColor(SystemColor::red);
            h->addWidget(symbolLabel(QStringLiteral("xmark.circle.fill"), 12, red, row));
            QColor redText = red;
            redText.setAlphaF(0.9);
            auto* label = outsideLabel(l10n("Kind \"%@\" not found on this cluster", text(kind)), small, redText, row);
            h->addWidget(label, 1);
            m_summaryRows->addWidget(row);
        }
    }
    if (const std::optional<QString>& progress = m_state->progress()) {
        auto* row = new QWidget(body);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(new SmallSpinner(row));
        h->addWidget(outsideLabel(*progress, small, FormKit::white(0.7), row), 1);
        m_summaryRows->addWidget(row);
    }
    m_summaryRows->addStretch(1);
    // Shown now rather than on the next pass of the event loop.
    for (int i = 0; i < m_summaryRows->count(); ++i) {
        if (QWidget* row = m_summaryRows->itemAt(i)->widget()) row->show();
    }
}

QStringList ApplyManifestSheet::summaryLines() const {
    QStringList lines;
    for (int i = 0; i < m_summaryRows->count(); ++i) {
        QWidget* row = m_summaryRows->itemAt(i)->widget();
        if (!row) continue;
        QStringList parts;
        if (auto* label = qobject_cast<QLabel*>(row)) parts << label->text();
        for (QWidget* child : row->findChildren<QWidget*>()) {
            if (auto* elided = qobject_cast<FormKit::ElidedLabel*>(child)) parts << elided->fullText();
            else if (auto* tag = dynamic_cast<NamespaceTag*>(child)) parts << tag->text();
            else if (auto* shown = qobject_cast<VisibleTextLabel*>(child); shown && !shown->text().isEmpty())
                parts << shown->text();
            else if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) parts << label->text();
        }
        lines << parts.join(QLatin1Char(' '));
    }
    return lines;
}

void ApplyManifestSheet::retranslate() {
    m_title->setText(l10n("Apply Manifest"));
    m_subtitle->setText(l10n("New objects, applied straight to %@", m_state->contextName()));
    m_chooseFile->setText(l10n("Choose File…"));
    m_new->setText(l10n("New"));
    m_generate->setText(l10n("Generate with AI…"));
    m_hint->setText(l10n("status & managedFields aren't needed — the server fills those in"));
    m_hint->setToolTip(plainToolTip(m_hint->text()));
    m_cancel->setText(l10n("Cancel"));
    m_apply->setText(l10n("Apply"));
    m_close->setToolTip(l10n("Close"));
    for (KitButton* b : {m_chooseFile, m_new, m_generate, m_cancel}) b->updateGeometry();
    // The Apply label sits in a frame 80 points wide.
    m_apply->setMinimumSize(0, 0);
    m_apply->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize hint = m_apply->sizeHint();
    const int labelWidth = int(m_apply->labelSize().width());
    m_apply->setFixedSize(hint.width() + std::max(0, 80 - labelWidth), hint.height());
    refreshControls();
    rebuildSummary();
}

void ApplyManifestSheet::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void ApplyManifestSheet::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QSize s = m_close->sizeHint();
    m_close->setGeometry(width() - 14 - s.width(), 14, s.width(), s.height());
    m_close->raise();
    m_backdrop = QImage();
}

void ApplyManifestSheet::paintEvent(QPaintEvent*) {
    // The still aurora under the whole sheet, inside the host's rounded panel.
    const qreal dpr = devicePixelRatioF();
    if (m_backdrop.size() != (QSizeF(size()) * dpr).toSize()) m_backdrop = AuroraRenderer().staticPicture(size(), dpr);
    QPainter p(this);
    fillRoundedAurora(p, QRectF(rect()), kSheetCorner, m_backdrop, dpr);
}

} // namespace tolvik
