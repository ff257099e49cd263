#include "app/objectlist/ObjectListToolbar.h"

#include "ui-kit/DarkLook.h"
#include "ui-kit/ElidedLine.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace tolvik {

namespace {
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QString text(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// A plain button whose label is painted from parts: an optional capsule behind, then
// symbols and text left to right, all in one tint. It keeps its size: the row's other
// items give way before it. Only a row too short for it even then gives it less, and its
// text is then cut in the middle, whole in its tooltip.
class ToolbarButton final : public QAbstractButton {
public:
    struct Part {
        QString symbol; // a symbol, or else the text below
        qreal size = 11;
        QString text;
    };

    ToolbarButton(QWidget* parent, bool capsule, QSizeF padding, qreal spacing, QColor tint)
        : QAbstractButton(parent), m_capsule(capsule), m_padding(padding), m_spacing(spacing), m_tint(tint) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
    }

    void setParts(QList<Part> parts) {
        m_parts = std::move(parts);
        updateGeometry();
        updateTextTip();
        update();
    }

    // The text part as drawn at the current width.
    [[nodiscard]] QString shownText() const {
        for (const Part& part : m_parts) {
            if (part.symbol.isEmpty()) return shown(part.text).text;
        }
        return {};
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        qreal w = 0, h = fm.height();
        for (int i = 0; i < m_parts.size(); ++i) {
            const Part& part = m_parts[i];
            w += part.symbol.isEmpty() ? fm.horizontalAdvance(visibleText(part.text).text) : part.size;
            if (i > 0) w += m_spacing;
            h = std::max(h, part.size);
        }
        return QSizeF(w + 2 * m_padding.width(), h + 2 * m_padding.height()).toSize() + QSize(1, 0);
    }

protected:
    void resizeEvent(QResizeEvent*) override { updateTextTip(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        if (m_capsule) p.fillPath(KitPaint::capsule(r), white(isDown() ? 0.1 : 0.06));
        const QFontMetricsF fm(font());
        qreal x = m_padding.width();
        p.setPen(m_tint);
        for (int i = 0; i < m_parts.size(); ++i) {
            const Part& part = m_parts[i];
            if (i > 0) x += m_spacing;
            if (part.symbol.isEmpty()) {
                // A namespace is the cluster's text: every character shows, marked.
                const VisibleText whole = visibleText(part.text);
                const VisibleText text = shown(part.text);
                const qreal w = text.text == whole.text ? fm.horizontalAdvance(text.text) : textRoom();
                drawVisibleLine(p, QRectF(x, 0, w + 1, r.height()), text, font(), Qt::AlignLeft);
                x += w;
            } else {
                Symbols::paint(p, QRectF(x, r.center().y() - part.size / 2, part.size, part.size), part.symbol, m_tint);
                x += part.size;
            }
        }
    }

private:
    [[nodiscard]] qreal textWidth() const {
        const QFontMetricsF fm(font());
        qreal w = 0;
        for (const Part& part : m_parts) {
            if (part.symbol.isEmpty()) w += fm.horizontalAdvance(visibleText(part.text).text);
        }
        return w;
    }
    // The room the text has at the current width.
    [[nodiscard]] qreal textRoom() const { return textWidth() - (sizeHint().width() - width()); }
    [[nodiscard]] VisibleText shown(const QString& text) const {
        const VisibleText whole = visibleText(text);
        if (width() >= sizeHint().width()) return whole;
        return elidedVisibleText(whole, font(), textRoom(), Qt::ElideMiddle);
    }
    void updateTextTip() {
        const auto text = std::find_if(m_parts.begin(), m_parts.end(), [](const Part& part) { return part.symbol.isEmpty(); });
        if (text == m_parts.end()) return; // a symbol alone keeps the tooltip it was given
        const QString whole = visibleText(text->text).text;
        setToolTip(plainToolTip(shownText() != whole ? whole : QString()));
    }

    bool m_capsule;
    QSizeF m_padding;
    qreal m_spacing;
    QColor m_tint;
    QList<Part> m_parts;
};

// The number of shown objects on a faint capsule. The count comes and goes with the watch;
// the room the toolbar keeps for it does not (reservedWidth()).
class ListCountCapsule final : public QWidget {
public:
    // Counts of up to this many digits fit the reserved room.
    static constexpr int reservedDigits = 5;

    explicit ListCountCapsule(QWidget* parent) : QWidget(parent) {
        setFont(KitFonts::system(11, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == m_text) return;
        m_text = text;
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override { return sizeFor(QFontMetricsF(font()).horizontalAdvance(m_text)); }
    // The width of the capsule holding reservedDigits of the widest digit.
    [[nodiscard]] int reservedWidth() const {
        const QFontMetricsF fm(font());
        qreal digit = 0;
        for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, fm.horizontalAdvance(QLatin1Char(c)));
        return sizeFor(reservedDigits * digit).width();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::capsule(QRectF(rect())), white(0.08));
        p.setPen(white(0.5));
        p.drawText(rect(), Qt::AlignCenter, ownText(m_text)); // a count
    }

private:
    [[nodiscard]] QSize sizeFor(qreal textWidth) const {
        return QSizeF(textWidth + 14, QFontMetricsF(font()).height() + 4).toSize() + QSize(1, 0);
    }

    QString m_text;
};

namespace {

// The filter field's capsule with its magnifying glass.
class FilterCapsule final : public QWidget {
public:
    explicit FilterCapsule(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::capsule(QRectF(rect())), white(0.06));
        Symbols::paint(p, QRectF(9, height() / 2.0 - 5, 10, 10), QStringLiteral("magnifyingglass"), white(0.4));
    }
};

} // namespace

ObjectListToolbar::ObjectListToolbar(ClusterSession& session, QWidget* parent) : QWidget(parent), m_session(session) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);

    // A custom resource's kind label is the cluster's text. The title gives way first when
    // the row is short of room: it is cut at its end, down to its first characters.
    m_title = new ElidedLine(KitFonts::system(13, QFont::DemiBold), white(230.0 / 255), this);
    m_count = new ListCountCapsule(this);

    m_namespace = new ToolbarButton(this, true, QSizeF(9, 5), 5, white(0.7));
    m_namespace->setFont(KitFonts::system(11, QFont::Medium));
    connect(m_namespace, &QAbstractButton::clicked, this, &ObjectListToolbar::openNamespaceMenu);

    m_filterCapsule = new FilterCapsule(this);
    auto* filterRow = new QHBoxLayout(m_filterCapsule);
    filterRow->setContentsMargins(9 + 10 + 6, 5, 9, 5); // room for the magnifying glass and its spacing
    filterRow->setSpacing(0);
    m_filter = new QLineEdit(m_filterCapsule);
    m_filter->setFrame(false);
    m_filter->setFont(KitFonts::system(11));
    m_filter->setFixedWidth(110);
    m_filter->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: rgba(255,255,255,230);"
                                           " padding: 0; }"));
    filterRow->addWidget(m_filter);
    connect(m_filter, &QLineEdit::textChanged, this, &ObjectListToolbar::filterTextChanged);

    m_refresh = new ToolbarButton(this, false, QSizeF(2, 2), 0, white(0.6));
    m_refresh->setParts({{QStringLiteral("arrow.clockwise"), 11, {}}});
    connect(m_refresh, &QAbstractButton::clicked, this, &ObjectListToolbar::refreshRequested);

    row->addWidget(m_title);
    row->addWidget(m_count);
    row->addWidget(m_namespace);
    row->addStretch(1);
    row->addWidget(m_filterCapsule);
    row->addWidget(m_refresh);

    connect(&session, &ClusterSession::selectedRefChanged, this, &ObjectListToolbar::refreshFromSession);
    connect(&session, &ClusterSession::namespaceFilterChanged, this, &ObjectListToolbar::refreshFromSession);
    retranslate();
}

QString ObjectListToolbar::kindLabel(const ResourceRef& ref) {
    return ref.builtin ? text(ResourceKinds::label(*ref.builtin)) : text(ref.label);
}

QSize ObjectListToolbar::minimumSizeHint() const {
    // The row's least with the count's reserved room in place of the count it shows now.
    QSize least = QWidget::minimumSizeHint();
    least.rwidth() += m_count->reservedWidth() - m_count->sizeHint().width();
    return least;
}

QString ObjectListToolbar::title() const { return m_title->fullText(); }
QString ObjectListToolbar::shownTitle() const { return m_title->shownText(); }
QString ObjectListToolbar::countText() const { return m_count->text(); }
QAbstractButton* ObjectListToolbar::namespaceButton() const { return m_namespace; }
QString ObjectListToolbar::namespaceText() const { return m_namespace->shownText(); }
QAbstractButton* ObjectListToolbar::refreshButton() const { return m_refresh; }

void ObjectListToolbar::setCount(int count) { m_count->setText(ownText(QString::number(count))); }

void ObjectListToolbar::refreshFromSession() {
    m_title->setFullText(kindLabel(m_session.selectedRef()));
    const auto& ns = m_session.namespaceFilter();
    m_namespace->setParts({{QStringLiteral("circle.grid.2x2"), 9, {}},
                           {{}, 11, ns ? text(*ns) : l10n("All namespaces")},
                           {QStringLiteral("chevron.down"), 7, {}}});
    m_namespace->setVisible(m_session.selectedRef().isNamespaced);
}

void ObjectListToolbar::retranslate() {
    m_filter->setPlaceholderText(l10n("Filter"));
    m_refresh->setToolTip(l10n("Refresh"));
    m_refresh->setAccessibleName(l10n("Refresh"));
    refreshFromSession();
}

void ObjectListToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

QMenu* ObjectListToolbar::buildNamespaceMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto& current = m_session.namespaceFilter();
    const QIcon check(Symbols::pixmap(QStringLiteral("checkmark"), 14, white(0.85), devicePixelRatioF()));
    QAction* all = menu->addAction(l10n("All namespaces"));
    if (!current) all->setIcon(check);
    connect(all, &QAction::triggered, this, [this] { emit namespaceChosen(std::nullopt); });
    menu->addSeparator();
    for (const QString& name : m_session.namespaces()) {
        QAction* item = addVisibleTextAction(menu, name);
        const std::string ns = name.toStdString();
        if (current == ns) item->setIcon(check);
        connect(item, &QAction::triggered, this, [this, ns] { emit namespaceChosen(ns); });
    }
    return menu;
}

void ObjectListToolbar::openNamespaceMenu() {
    QMenu* menu = buildNamespaceMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    popupInside(menu, QRect(m_namespace->mapToGlobal(QPoint(0, 0)), m_namespace->size()), this, 4);
}

} // namespace tolvik
