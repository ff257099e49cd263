#include "app/detail/JSONOverview.h"

#include "app/detail/JSONTextView.h"
#include "app/detail/ObjectJSON.h"
#include "app/common/PaneControls.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tolvik {

JSONOverview::JSONOverview(QWidget* parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_renderingRow(new QWidget(this)),
      m_renderingText(new PlainLabel(m_renderingRow)), m_text(new JSONTextView(this)) {
    auto* row = new QHBoxLayout(m_renderingRow);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(8);
    row->addWidget(new BusyIndicator(m_renderingRow), 0, Qt::AlignTop);
    m_renderingText->setFont(KitFonts::system(11));
    m_renderingText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,102); background: transparent;"));
    m_renderingText->setText(l10n("Rendering…"));
    row->addWidget(m_renderingText, 0, Qt::AlignTop);
    row->addStretch(1);
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(m_renderingRow);
    columnLayout->addStretch(1);
    m_pages->addWidget(column);
    m_pages->addWidget(m_text);
    m_pages->setCurrentIndex(0);
}

JSONOverview::~JSONOverview() = default;

std::string JSONOverview::identity(const K8sObject& object, bool revealed) {
    return object.id() + (revealed ? "#true" : "#false");
}

QColor JSONOverview::readingGlass() { return QColor(10, 9, 18, 168); }

void JSONOverview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), readingGlass());
}

bool JSONOverview::isRendering() const { return m_pages->currentIndex() == 0; }

void JSONOverview::setObject(const K8sObject& object, bool revealed) {
    const bool sameVersion = m_object && *m_object == object; // copies of one version share their body
    m_object = object;
    m_revealed = revealed;
    std::string id = identity(object, revealed);
    if (id == m_identity) {
        // Another version of the object on screen (the user's own change, a watch update):
        // its text replaces the shown one when ready.
        if (!sameVersion && isVisible()) startRendering(true);
        return;
    }
    m_identity = std::move(id);
    if (isVisible()) startRendering();
}

void JSONOverview::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!e->spontaneous()) startRendering(); // on screen anew: render once
}

void JSONOverview::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (!e->spontaneous()) ++m_generation; // off screen: whatever is under way is dropped
}

void JSONOverview::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) m_renderingText->setText(l10n("Rendering…"));
    QWidget::changeEvent(e);
}

void JSONOverview::startRendering(bool inPlace) {
    const quint64 generation = ++m_generation;
    if (!inPlace) m_pages->setCurrentIndex(0);
    if (!m_object) return;
    // The theme's colours are read here, on the GUI thread; the job gets copies of everything.
    const QList<QColor> palette = Brand::palette();
    const QColor keyColor = palette.value(0), literalColor = palette.value(1);
    const K8sObject object = *m_object;
    const bool redact = !m_revealed;
    // A text of the object on screen: the job also finds where its lines stand in the new one.
    const std::optional<QString> shown =
        object.id() == m_shownObject ? std::optional<QString>(m_text->shownText()) : std::nullopt;
    struct Result {
        ObjectJSON::Rendered rendered;
        std::optional<JSONTextView::LineMoves> moves;
    };
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, id = object.id()] {
        watcher->deleteLater();
        if (generation != m_generation) return;
        const Result result = watcher->result();
        // The reader's place and selection stay with the object they were made in.
        m_text->setContent(result.rendered.shown, result.rendered.highlighted,
                           id == m_shownObject ? JSONTextView::Place::keep : JSONTextView::Place::afresh,
                           result.moves ? &*result.moves : nullptr);
        m_shownObject = id;
        m_pages->setCurrentIndex(1);
        emit rendered();
    });
    watcher->setFuture(QtConcurrent::run([object, redact, keyColor, literalColor, shown] {
        Result out{ObjectJSON::render(object, redact, keyColor, literalColor), std::nullopt};
        if (shown && *shown != out.rendered.shown.text) out.moves = JSONTextView::lineMoves(*shown, out.rendered.shown.text);
        return out;
    }));
}

} // namespace tolvik
