#include "app/apply/ApprovalSheet.h"

#include "app/apply/AIGenerateKit.h"
#include "app/apply/AIGenerateState.h"
#include "app/apply/ProjectFile.h"
#include "app/forms/FormKit.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/ThinScrollBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace tolvik {

namespace {

QFont previewFont() { return KitFonts::system(11, QFont::Normal, FontDesign::monospaced); }

constexpr int kRowPaddingH = 16;
constexpr int kMarkerWidth = 12;
constexpr int kMarkerGap = 8;

} // namespace

ApprovalDiffView::ApprovalDiffView(QWidget* parent) : QWidget(parent) {
    QFont font = previewFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
}

int ApprovalDiffView::rowHeight() const { return fontMetrics().height() + 2; }

void ApprovalDiffView::setChanges(const std::vector<LineDiff::LineChange>* changes) {
    m_changes = changes;
    m_widest = 0;
    if (m_changes) {
        for (const auto& change : *m_changes) m_widest = std::max(m_widest, int(QString::fromStdString(change.text).size()));
    }
    updateGeometry();
    update();
}

QSize ApprovalDiffView::sizeHint() const {
    const int rows = m_changes ? int(m_changes->size()) : 0;
    const int textWidth = m_widest * fontMetrics().horizontalAdvance(QLatin1Char('M'));
    return {2 * kRowPaddingH + kMarkerWidth + kMarkerGap + textWidth, rows * rowHeight()};
}

void ApprovalDiffView::paintEvent(QPaintEvent* e) {
    if (!m_changes || m_changes->empty()) return;
    QPainter p(this);
    const int h = rowHeight();
    const int first = std::max(0, e->rect().top() / h);
    const int last = std::min(int(m_changes->size()) - 1, e->rect().bottom() / h);
    const int textLeft = kRowPaddingH + kMarkerWidth + kMarkerGap;
    for (int row = first; row <= last; ++row) {
        const LineDiff::LineChange& change = (*m_changes)[std::size_t(row)];
        const QRect line(0, row * h, width(), h);
        QString marker = QStringLiteral(" ");
        QColor markerColor = FormKit::white(0.7);
        if (change.kind == LineDiff::LineChange::Kind::added) {
            marker = QStringLiteral("+");
            markerColor = systemColor(SystemColor::green);
        } else if (change.kind == LineDiff::LineChange::Kind::removed) {
            marker = QStringLiteral("-");
            markerColor = systemColor(SystemColor::red);
        }
        p.setPen(markerColor);
        p.drawText(QRect(kRowPaddingH, line.top(), kMarkerWidth, h), Qt::AlignCenter, marker);
        p.setPen(FormKit::white(0.9));
        p.drawText(QRect(textLeft, line.top(), width() - textLeft - kRowPaddingH, h), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(change.text));
    }
}

ApprovalSheet::ApprovalSheet(AIAction action, std::optional<QString> projectFolder,
                             std::function<void(bool approved)> onDecision, QWidget* parent)
    : QWidget(parent), m_action(std::move(action)), m_projectFolder(std::move(projectFolder)),
      m_onDecision(std::move(onDecision)) {
    setFixedSize(560, 420);
    // Nothing the window offers opens over an action waiting for its decision.
    setProperty(SheetHost::holdsWindowProperty, true);
    new AISheetBackdrop(this);
    const bool isEdit = m_action.kind() == AIAction::Kind::editFile;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout();
    header->setContentsMargins(16, 18, 16, 10);
    header->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addStretch(1);
    titleRow->addWidget(AIGenerateKit::symbolLabel(isEdit ? QStringLiteral("pencil") : QStringLiteral("terminal"), 15,
                                                   Brand::accent(), this));
    m_title = FormKit::label(QString(), KitFonts::system(15, QFont::Bold, FontDesign::rounded), FormKit::white(1), this);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    if (!m_action.reason().isEmpty()) {
        auto* reason = FormKit::label(m_action.reason(), KitFonts::system(11), FormKit::white(0.5), this);
        reason->setObjectName(QStringLiteral("ApprovalReason"));
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignHCenter);
        header->addWidget(reason);
    }
    column->addLayout(header);
    column->addWidget(new AIHairline(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    useThinScrollBar(scroll, Qt::Vertical | Qt::Horizontal);  // long lines of a file scroll sideways
    scroll->viewport()->setAutoFillBackground(false);
    auto* details = new QWidget();
    details->setAutoFillBackground(false);
    auto* detailColumn = new QVBoxLayout(details);
    if (isEdit) {
        detailColumn->setContentsMargins(0, 10, 0, 10);
        detailColumn->setSpacing(6);
        auto* path = FormKit::label(m_action.path(), KitFonts::system(11, QFont::DemiBold, FontDesign::monospaced),
                                    Brand::accent(), details);
        path->setObjectName(QStringLiteral("ApprovalPath"));
        path->setContentsMargins(16, 0, 16, 0);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detailColumn->addWidget(path);
        m_replaces = FormKit::label(QString(), KitFonts::system(11), systemColor(SystemColor::orange), details);
        m_replaces->setObjectName(QStringLiteral("ApprovalReplaces"));
        m_replaces->setWordWrap(true);
        m_replaces->setContentsMargins(16, 0, 16, 0);
        m_replaces->hide();
        detailColumn->addWidget(m_replaces);
        m_diff = new ApprovalDiffView(details);
        detailColumn->addWidget(m_diff);
    } else {
        detailColumn->setContentsMargins(16, 16, 16, 16);
        auto* command = FormKit::label(m_action.command(), KitFonts::system(12, QFont::Normal, FontDesign::monospaced),
                                       FormKit::white(0.9), details);
        command->setObjectName(QStringLiteral("ApprovalCommand"));
        command->setWordWrap(true);
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detailColumn->addWidget(command);
    }
    detailColumn->addStretch(1);
    scroll->setWidget(details);
    details->setAutoFillBackground(false); // setWidget() turned it on
    column->addWidget(scroll, 1);
    column->addWidget(new AIHairline(this));

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    m_deny = AIGenerateKit::borderlessButton(FormKit::white(0.7), this);
    m_approve = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), this);
    m_approve->setCursor(Qt::PointingHandCursor);
    m_approve->setFixedWidth(int(90 + 2 * GradientButtonStyle::paddingH + GradientButtonStyle::glowLeft +
                                 GradientButtonStyle::glowRight));
    footer->addWidget(m_deny);
    footer->addWidget(m_approve);
    // The approve button keeps room for its glow around the plate: that room is the padding.
    footer->setContentsMargins(16, 0, 0, 0);
    column->addLayout(footer);

    connect(m_deny, &QPushButton::clicked, this, [this] { decide(false); });
    connect(m_approve, &KitButton::clicked, this, [this] { decide(true); });
    retranslate();
    if (isEdit) loadPreview();
}

void ApprovalSheet::loadPreview() {
    QPointer<ApprovalSheet> self(this);
    QThreadPool::globalInstance()->start([self, folder = m_projectFolder, path = m_action.path(),
                                          proposed = m_action.content().toStdString()]() {
        const ProjectFilePreview current = folder ? readProjectFilePreview(path, *folder) : ProjectFilePreview{};
        auto changes = std::make_shared<std::vector<LineDiff::LineChange>>(LineDiff::diff(current.text.toStdString(), proposed));
        // Back on the interface thread; `self` is only read there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, changes, unshown = current.unshownSize]() {
            if (!self) return;
            self->m_changes = std::move(*changes);
            self->m_unshownSize = unshown;
            self->m_previewLoaded = true;
            self->m_diff->setChanges(&self->m_changes);
            self->retranslate();
            self->m_replaces->setVisible(unshown.has_value());
            emit self->previewLoaded();
        });
    });
}

void ApprovalSheet::decide(bool approved) {
    if (m_decided) return;
    m_decided = true;
    // The callback may dismiss this sheet through its owner; it is deleted only later.
    if (m_onDecision) m_onDecision(approved);
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) host->dismiss(this);
}

void ApprovalSheet::retranslate() {
    m_title->setText(AIGenerateState::approvalTitle(m_action));
    m_deny->setText(l10n("Deny"));
    m_approve->setText(l10n("Approve"));
    if (m_replaces && m_unshownSize) {
        m_replaces->setText(
            l10n("This replaces an existing file of %d bytes. Its current content is too large to show.", *m_unshownSize));
    }
}

void ApprovalSheet::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
