#include "app/actions/MetadataLine.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"

#include <QLabel>

#include <algorithm>

namespace tolvik {

namespace {

const QColor kMuted(255, 255, 255, 128);

ElidedLine* linePiece(QWidget* line) { return new ElidedLine(KitFonts::system(11), kMuted, line); }

} // namespace

MetadataLine::MetadataLine(QWidget* parent)
    : QWidget(parent), m_symbol(new PlainLabel(this)), m_kind(linePiece(this)), m_nsDot(linePiece(this)),
      m_namespace(linePiece(this)), m_ageDot(linePiece(this)), m_age(linePiece(this)) {
    m_symbol->setStyleSheet(QStringLiteral("background: transparent;"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_nsDot->setFullText(QStringLiteral("·"));
    m_ageDot->setFullText(QStringLiteral("·"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MetadataLine::setSymbol(const QPixmap& symbol) {
    m_symbol->setPixmap(symbol);
    updateGeometry();
    place();
}

void MetadataLine::setTexts(const QString& kind, const std::optional<QString>& ns, const std::optional<QString>& age) {
    m_kind->setFullText(kind);
    m_namespace->setFullText(ns.value_or(QString()));
    m_age->setFullText(age.value_or(QString()));
    // A piece that is absent takes its dot with it.
    m_nsDot->setHidden(!ns);
    m_namespace->setHidden(!ns);
    m_ageDot->setHidden(!age);
    m_age->setHidden(!age);
    updateGeometry();
    place();
}

QStringList MetadataLine::texts() const {
    QStringList out{m_kind->fullText()};
    if (!m_namespace->isHidden()) out << m_nsDot->fullText() << m_namespace->fullText();
    if (!m_age->isHidden()) out << m_ageDot->fullText() << m_age->fullText();
    return out;
}

QList<QWidget*> MetadataLine::shownPieces() const {
    QList<QWidget*> out;
    for (QWidget* piece : {static_cast<QWidget*>(m_symbol), static_cast<QWidget*>(m_kind), static_cast<QWidget*>(m_nsDot),
                           static_cast<QWidget*>(m_namespace), static_cast<QWidget*>(m_ageDot), static_cast<QWidget*>(m_age)}) {
        if (!piece->isHidden()) out << piece;
    }
    return out;
}

QSize MetadataLine::sizeHint() const {
    int width = 0;
    int height = 0;
    const QList<QWidget*> pieces = shownPieces();
    for (QWidget* piece : pieces) {
        width += piece->sizeHint().width();
        height = std::max(height, piece->sizeHint().height());
    }
    width += spacing * int(std::max<qsizetype>(pieces.size() - 1, 0));
    return {width, height};
}

QSize MetadataLine::minimumSizeHint() const {
    // The line gives way to its place under the name: it never widens the header.
    return {m_symbol->sizeHint().width(), sizeHint().height()};
}

void MetadataLine::resizeEvent(QResizeEvent*) { place(); }

void MetadataLine::place() {
    const QList<QWidget*> pieces = shownPieces();
    const bool hasNamespace = !m_namespace->isHidden();
    // The room the label and the namespace share: the line less the other pieces and the gaps.
    int others = spacing * int(std::max<qsizetype>(pieces.size() - 1, 0));
    for (QWidget* piece : pieces) {
        if (piece != m_kind && piece != m_namespace) others += piece->sizeHint().width();
    }
    const int room = std::max(0, width() - others);
    // The namespace gives way first, down to its least; then the label, down to its own
    // least; then the namespace again. Each piece takes the width its text (or its cut) is
    // drawn in; the namespace what the label leaves, and no more than its least once the
    // label is cut.
    const int namespaceLeast = hasNamespace ? m_namespace->leastWidth() : 0;
    const int kindWidth =
        m_kind->fitTo(std::clamp(room - namespaceLeast, std::min(m_kind->leastWidth(), room), m_kind->naturalWidth()));
    const int namespaceRoom = m_kind->isCut() ? std::min(namespaceLeast, room - kindWidth) : room - kindWidth;
    const int namespaceWidth =
        hasNamespace ? m_namespace->fitTo(std::clamp(namespaceRoom, 0, m_namespace->naturalWidth())) : 0;

    const int h = height();
    int x = 0;
    for (QWidget* piece : pieces) {
        const bool fitted = piece == m_kind || piece == m_namespace;
        int wanted = piece->sizeHint().width();
        if (piece == m_kind) wanted = kindWidth;
        if (piece == m_namespace) wanted = namespaceWidth;
        // Past the line's end nothing is drawn: a piece there is cut to what is left, or none.
        int w = std::clamp(wanted, 0, std::max(0, width() - x));
        if (auto* text = qobject_cast<ElidedLine*>(piece); text && (!fitted || w < wanted)) w = text->fitTo(w);
        const int pieceHeight = std::min(h, piece->sizeHint().height());
        piece->setGeometry(x, (h - pieceHeight) / 2, w, pieceHeight);
        x += w + spacing;
    }
}

} // namespace tolvik
