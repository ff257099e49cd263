#include "app/actions/DetailHeader.h"

#include "app/actions/ActionBar.h"
#include "app/common/DetailActions.h"
#include "app/common/PaneControls.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/TextTrim.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tolvik {

namespace {

QLabel* metaLabel(QWidget* parent) {
    auto* label = new PlainLabel(parent);
    label->setFont(KitFonts::system(11));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,128); background: transparent;"));
    return label;
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

// The namespace of the metadata line: whole while the line has room, else cut in the
// middle (the whole shown namespace in its tooltip), so a long namespace never widens the
// pane's header. The namespace is the cluster's text: every character shows, in its order.
class DetailHeader::NamespaceLabel final : public QWidget {
public:
    explicit NamespaceLabel(QWidget* parent) : QWidget(parent) {
        setFont(KitFonts::system(11));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setFullText(const QString& full) {
        m_full = full;
        m_shown = visibleText(full);
        updateGeometry();
        refresh();
    }
    [[nodiscard]] const QString& fullText() const { return m_full; }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(fm.horizontalAdvance(m_shown.text))) + 1, int(std::ceil(fm.height()))};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 48), sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { refresh(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(255, 255, 255, 128));
        drawVisibleLine(p, QRectF(rect()), m_cut, font(), Qt::AlignLeft);
    }

private:
    void refresh() {
        m_cut = cutVisibleText(m_shown, elideMiddle(QFontMetricsF(font()), m_shown.text, width()));
        setToolTip(plainToolTip(m_cut.text != m_shown.text ? m_shown.text : QString()));
        update();
    }
    QString m_full;
    VisibleText m_shown; // m_full as shown
    VisibleText m_cut;   // as it fits the width
};

DetailHeader::DetailHeader(QWidget* parent)
    : QWidget(parent), m_titleRow(new QHBoxLayout), m_name(new NameLabel(this)), m_symbol(new PlainLabel(this)),
      m_kind(new VisibleTextLabel(QString(), KitFonts::system(11), QColor(255, 255, 255, 128), this)),
      m_nsDot(metaLabel(this)), m_namespace(new NamespaceLabel(this)), m_ageDot(metaLabel(this)), m_age(metaLabel(this)),
      m_bar(new ActionBar(this)), m_pill(new StatusPill(this)), m_status(new QHBoxLayout) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QBoxLayout* titleRow = m_titleRow;
    titleRow->setSpacing(12);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(2);
    identity->addWidget(m_name);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    m_symbol->setStyleSheet(QStringLiteral("background: transparent;"));
    m_nsDot->setText(QStringLiteral("·"));
    m_ageDot->setText(QStringLiteral("·"));
    for (QWidget* w : {static_cast<QWidget*>(m_symbol), static_cast<QWidget*>(m_kind), static_cast<QWidget*>(m_nsDot),
                       static_cast<QWidget*>(m_namespace), static_cast<QWidget*>(m_ageDot), static_cast<QWidget*>(m_age)}) {
        meta->addWidget(w);
    }
    meta->addStretch(1);
    identity->addLayout(meta);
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
    const bool above = width() - m_bar->sizeHint().width() - m_titleRow->spacing() < nameRoom;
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
    m_symbol->setPixmap(Symbols::pixmap(m_symbolName, iconSize, QColor::fromRgbF(1, 1, 1, 0.5f), devicePixelRatioF()));
    retranslate();
    const std::optional<std::string_view> ns = object.namespaceName();
    m_nsDot->setVisible(ns.has_value());
    m_namespace->setVisible(ns.has_value());
    m_namespace->setFullText(ns ? text(*ns) : QString());
    const std::optional<K8sObject::Timestamp> created = object.creationTimestamp();
    m_ageDot->setVisible(created.has_value());
    m_age->setVisible(created.has_value());
    m_age->setText(ownText(created ? QString::fromStdString(DetailActions::compactAge(*created, now)) : QString()));
    m_pill->setSummary(summary);
    placeChips();
}

void DetailHeader::retranslate() {
    if (!m_ref) return;
    // A built-in kind's label is read through the localisation now; a custom kind's is the
    // server's text (from its discovery), shown with every character marked.
    m_kind->setText(QString::fromStdString(m_ref->builtin ? ResourceKinds::label(*m_ref->builtin) : m_ref->label));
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

QStringList DetailHeader::metadataTexts() const {
    QStringList out{m_kind->text()};
    if (!m_namespace->isHidden()) out << m_nsDot->text() << m_namespace->fullText();
    if (!m_age->isHidden()) out << m_ageDot->text() << m_age->text();
    return out;
}

void DetailHeader::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
