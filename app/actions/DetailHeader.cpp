#include "app/actions/DetailHeader.h"

#include "app/actions/ActionBar.h"
#include "app/actions/MetadataLine.h"
#include "app/common/DetailActions.h"
#include "app/common/PaneControls.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tolvik {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

DetailHeader::DetailHeader(QWidget* parent)
    : QWidget(parent), m_titleRow(new QHBoxLayout), m_name(new NameLabel(this)), m_meta(new MetadataLine(this)),
      m_bar(new ActionBar(this)), m_pill(new StatusPill(this)), m_status(new QHBoxLayout) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QBoxLayout* titleRow = m_titleRow;
    titleRow->setSpacing(12);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(2);
    identity->addWidget(m_name);
    // The line takes the whole width under the name and fits its pieces to it.
    identity->addWidget(m_meta);
    titleRow->addLayout(identity, 1);
    titleRow->addWidget(m_bar, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_status->setSpacing(8);
    m_status->addWidget(m_pill);
    m_status->addStretch(1);
    column->addLayout(m_status);

    // The icons are never squeezed: the name gives way, or the bar moves above it.
    m_bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_bar->installEventFilter(this);
}

bool DetailHeader::barAboveName() const { return m_titleRow->direction() == QBoxLayout::BottomToTop; }

void DetailHeader::placeBar() {
    // Beside the bar the name and the line under it have what the bar leaves; under a bar
    // above them, the whole width. The bar stands beside them only where they show there all
    // they would show under it: the name in the same lines, the line whole. So a wider header
    // never shows less of the name, the kind or the namespace.
    const int beside = width() - m_bar->sizeHint().width() - m_titleRow->spacing();
    const auto nameShownAt = [this](int w) { return m_name->lines(w).join(QString()); };
    const bool above = beside < nameRoom || beside < m_meta->sizeHint().width() || nameShownAt(beside) != nameShownAt(width());
    if (above == barAboveName()) return;
    // Bottom to top: the name block (first item) below, the bar above it at the right edge.
    m_titleRow->setDirection(above ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
    m_titleRow->setAlignment(m_bar, above ? Qt::AlignRight : Qt::AlignTop);
}

void DetailHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeBar();
    placeChips();
}

bool DetailHeader::eventFilter(QObject* watched, QEvent* event) {
    // The bar's width changes with the controls of the kind shown.
    if (watched == m_bar && event->type() == QEvent::LayoutRequest) placeBar();
    // The chips' width changes as forwards start and stop.
    if (watched == m_chips && event->type() == QEvent::Resize) placeChips();
    return QWidget::eventFilter(watched, event);
}

void DetailHeader::setObject(const K8sObject& object, const ResourceRef& ref, const ObjectSummary& summary,
                             std::chrono::system_clock::time_point now) {
    m_ref = ref;
    m_name->setText(text(object.name()));
    m_symbolName = QString::fromStdString(ref.symbol);
    const int iconSize = QFontMetrics(KitFonts::system(9)).height();
    m_meta->setSymbol(Symbols::pixmap(m_symbolName, iconSize, QColor::fromRgbF(1, 1, 1, 0.5f), devicePixelRatioF()));
    const std::optional<std::string_view> ns = object.namespaceName();
    m_namespaceText = ns ? std::optional<QString>(text(*ns)) : std::nullopt;
    const std::optional<K8sObject::Timestamp> created = object.creationTimestamp();
    m_ageText = created ? std::optional<QString>(QString::fromStdString(DetailActions::compactAge(*created, now)))
                        : std::nullopt;
    retranslate();
    m_pill->setSummary(summary);
    placeChips();
}

void DetailHeader::retranslate() {
    if (!m_ref) return;
    // A built-in kind's label is read through the localisation now; a custom kind's is the
    // server's text (from its discovery), shown with every character marked.
    const QString kind = QString::fromStdString(m_ref->builtin ? ResourceKinds::label(*m_ref->builtin) : m_ref->label);
    m_meta->setTexts(kind, m_namespaceText, m_ageText);
    placeBar();  // the texts decide whether the bar fits beside them
}

void DetailHeader::setForwardChips(QWidget* chips) {
    if (chips == m_chips) return;
    delete m_chips;
    m_chips = chips;
    if (m_chips) {
        m_status->insertWidget(1, m_chips);
        m_chips->installEventFilter(this);
        placeChips();
    }
}

void DetailHeader::placeChips() {
    if (!m_chips) return;
    // Beside the pill while both fit, else below it, where a chip keeps its ports whole.
    const bool beside = m_pill->sizeHint().width() + m_status->spacing() + m_chips->sizeHint().width() <= width();
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (beside == (m_status->indexOf(m_chips) >= 0) && (beside || column->indexOf(m_chips) >= 0)) return;
    m_status->removeWidget(m_chips);
    column->removeWidget(m_chips);
    if (beside) m_status->insertWidget(1, m_chips);
    else column->addWidget(m_chips);
}

QStringList DetailHeader::metadataTexts() const { return m_meta->texts(); }

ElidedLine* DetailHeader::kindLabel() const { return m_meta->kindPiece(); }

ElidedLine* DetailHeader::namespaceLabel() const { return m_meta->namespacePiece(); }

void DetailHeader::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
