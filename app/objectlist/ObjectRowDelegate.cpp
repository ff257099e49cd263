/*
 * Draws one row of the object list, from its selection background to its menu icon, and measures
 * the parts that other code needs. For each row, painting fetches the object from the model,
 * splits the row into cells and draws the cells that meet the area being repainted. Each text goes
 * through one drawing helper backed by a cache of shaped lines, while names are cut to width
 * beforehand by a step that the public name query shares, so a caller learns of the same cuts.
 * Status tones are kept per object, which lets a frame of the dot's animation skip the summary.
 * The const methods fill these caches, so they must all run on one thread.
 */
#include "app/objectlist/ObjectRowDelegate.h"

#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/common/ObjectRowCells.h"
#include "app/objectlist/ObjectRowsView.h"
#include "kube/core/model/K8sQuantity.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/TextTrim.h"
#include "ui-kit/VisibleDocument.h"
#include "ui-kit/VisibleLine.h"

#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// The length is passed along, so the view needs no terminating zero. The result is a decoded copy
// and may outlive the bytes it came from.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text of the program's own (a count, a size, an age) as a line to draw.
VisibleText own(const QString& s) { return VisibleText{s, {}, 0}; }

// A kind that is not built in has no value in builtin and so matches nothing here.
bool isKind(const ResourceRef& ref, ResourceKind kind) { return ref.builtin && *ref.builtin == kind; }

// Room inside the row, added to kRowInset on both sides: 2 * (3 + 3) = 12 points of the row's
// height are padding.
constexpr qreal kVerticalPadding = 3;
constexpr qreal kRowInset = 3; // the list's own room above and below each row
constexpr qreal kDotSize = 5;
// With a dot of 5 the text begins 11 points into the cell. dotRect ends at this same offset, so
// the two must move together.
constexpr qreal kStatusTextOffset = kDotSize + 6; // the status text's start in its cell
constexpr qsizetype kMaxShapedLines = 8192;      // about ten screens of rows; then start again

} // namespace

// The view becomes the QObject parent and deletes the delegate with itself. The session and the
// model are held by reference and must stay alive for as long as rows are measured or painted.
ObjectRowDelegate::ObjectRowDelegate(ClusterSession& session, const ObjectListModel& model, ObjectRowsView* view)
    : QStyledItemDelegate(view),
      m_session(session),
      m_model(model),
      m_view(view),
      m_now([] { return std::chrono::system_clock::now(); }),
      m_nameFont(KitFonts::system(12, QFont::Medium)),
      m_secondaryFont(KitFonts::system(10)),
      m_statusFont(KitFonts::system(11)),
      m_monoFont(KitFonts::system(10, QFont::Normal, FontDesign::monospaced)),
      m_menuFont(KitFonts::system(11, QFont::DemiBold)) {
    // Inter's contextual alternates draw the x of "22x9l" as a multiplication sign: names
    // and messages are shown letter for letter.
    m_nameFont.setStyleStrategy(QFont::PreferNoShaping);
    m_secondaryFont.setStyleStrategy(QFont::PreferNoShaping);
}

// The height depends on the session's kind and namespace filter and on the fonts, never on a
// single object, so all rows are equally tall. After a change of kind or filter, a height obtained
// earlier may no longer hold.
int ObjectRowDelegate::rowHeight() const {
    const ResourceRef& ref = m_session.selectedRef();
    const bool twoLines = isKind(ref, ResourceKind::events) || showsNamespaceLine(ref, m_session.namespaceFilter());
    qreal content = QFontMetricsF(m_nameFont).height();
    // The 1 is the gap between the two lines, the same gap that paint leaves when it stacks them.
    if (twoLines) content += 1 + QFontMetricsF(m_secondaryFont).height();
    // CPU and memory cells: a value line, 2 points, a 3-point bar.
    content = std::max(content, QFontMetricsF(m_monoFont).height() + 5);
    // Rounded up, so a fractional font height never cuts off the last pixel row.
    return int(std::ceil(content + 2 * (kVerticalPadding + kRowInset)));
}

// The index is ignored because every row has the same height. The width is a fixed 100, unrelated
// to the content.
QSize ObjectRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {100, rowHeight()};
}

// For a status cell starting at x = 100 in a row centred on y = 50, reach is 8.5 and the centre is
// (102.5, 50). The rectangle then spans x 94 to 111 and y 41 to 59, and the status text starts at
// 111.
QRect ObjectRowDelegate::dotRect(const QRect& rowRect) const {
    // Every row's status cell stands under the header's, with or without usage figures.
    const QRectF row(rowRect);
    const RowCells cells = rowCells(row, m_session.showsRestarts(), m_session.showsUsage());
    // The halo and a pixel around it, whole pixels, ending where the status text begins:
    // a pulse repaints no text.
    const qreal reach = 3 * kDotSize / 2 + 1;
    const QPointF centre(cells.status.left() + kDotSize / 2, row.center().y());
    const int left = int(std::floor(centre.x() - reach));
    // Rounded down, unlike the bottom edge: rounding up could take in the first pixel of the
    // status text and make each pulse repaint it.
    const int right = int(std::floor(cells.status.left() + kStatusTextOffset));
    const int top = int(std::floor(centre.y() - reach));
    const int bottom = int(std::ceil(centre.y() + reach));
    return QRect(left, top, right - left, bottom - top);
}

const QFont& ObjectRowDelegate::font(Font f) const {
    switch (f) {
    case Font::name: return m_nameFont;
    case Font::secondary: return m_secondaryFont;
    case Font::status: return m_statusFont;
    case Font::mono: break;
    }
    return m_monoFont;
}

// Returns a reference into the cache. The next call may insert into the cache or empty it, so
// finish with the line before asking for another.
const ObjectRowDelegate::ShapedLine& ObjectRowDelegate::shapedLine(const LineKey& key) const {
    const auto found = m_lines.constFind(key);
    if (found != m_lines.cend()) return *found;
    // Emptied before the insert, so the cache never holds more than kMaxShapedLines entries.
    if (m_lines.size() >= kMaxShapedLines) m_lines.clear();
    const QFont& f = font(key.font);
    const VisibleText whole{key.text, key.marks, 0};
    // A fitted line was already cut by the caller and is taken as it is; cutting it again could
    // add a second ellipsis. Other lines are elided here to the width in the key.
    const VisibleText shown = key.fitted ? whole : elidedVisibleText(whole, f, key.width);
    ShapedLine line;
    // Only text without marks and without right-to-left characters takes the static path. Exactly
    // one of plain and laidOut ends up set, and drawLine chooses by laidOut.
    if (shown.marks.isEmpty() && !holdsRightToLeft(shown.text)) {
        QStaticText plain(shown.text);
        plain.setTextFormat(Qt::PlainText);
        plain.setPerformanceHint(QStaticText::AggressiveCaching);
        plain.prepare(QTransform(), f);
        line.width = plain.size().width();
        line.plain = std::move(plain);
    } else {
        auto layout = std::make_shared<QTextLayout>();
        layOutVisibleText(*layout, shown, f);
        // lineAt(0) needs an existing line, so a layout without lines counts as width 0.
        line.width = layout->lineCount() ? layout->lineAt(0).naturalTextWidth() : 0;
        line.laidOut = std::move(layout);
    }
    return *m_lines.insert(key, line);
}

void ObjectRowDelegate::drawLine(QPainter& p, Font f, const QColor& color, const QRectF& cell, qreal centerY,
                                 const VisibleText& s, Qt::Alignment align, bool fitted) const {
    const ShapedLine& line = shapedLine({f, cell.width(), fitted, s.text, s.marks});
    const qreal x = align & Qt::AlignRight ? cell.right() - line.width : cell.left();
    const QPointF topLeft(x, centerY - QFontMetricsF(font(f)).height() / 2);
    p.setFont(font(f));
    p.setPen(color);
    if (line.laidOut) {
        line.laidOut->draw(&p, topLeft);
    } else {
        p.drawStaticText(topLeft, *line.plain);
    }
}

void ObjectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ClusterSession::ObjectPtr object = m_model.objectAt(index.row());
    // Returns before save(), so the painter's state stack stays balanced when the row has no
    // object.
    if (!object) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect);
    // Narrows the work to the part of this row under repaint; each cell below is tested against it
    // before anything is computed for it.
    const QRectF clip = QRectF(m_view->paintRect()).intersected(row);

    if (option.state & QStyle::State_Selected) {
        QColor highlight = Brand::accent();
        highlight.setAlphaF(0.32f);
        p.fillPath(KitPaint::continuousRect(row.adjusted(RowMetrics::selectionInset, 1, -RowMetrics::selectionInset, -1), 6),
                   highlight);
    }

    const ResourceRef& ref = m_session.selectedRef();
    const bool restarts = m_session.showsRestarts();
    const bool usageColumns = m_session.showsUsage();
    // Cells stand in their places with or without figures: the figures are looked up only
    // when their cells are painted (a pulse frame paints the dots alone).
    RowCells cells = rowCells(row, restarts, usageColumns);
    const qreal cy = row.center().y();
    const auto reached = [&](const QRectF& cell) { return !cell.isEmpty() && cell.intersects(clip); };
    const ResourceUsage* usage = nullptr;
    if (usageColumns && (reached(cells.cpu) || reached(cells.memory))) {
        // May stay null, either because neither usage cell is being repainted or because the
        // session has no figures for this object.
        usage = m_session.usage().find(ObjectSorting::usageKey(*object));
    }
    if (!usage) cells.cpu = cells.memory = QRectF();

    if (reached(cells.name)) {
        const ShownName name = shownName(*object, cells.name);
        const qreal h1 = QFontMetricsF(m_nameFont).height();
        // Both lines are centred as one block. With heights 15 and 12 the block is 28 tall, so the
        // line centres fall at cy - 6.5 and cy + 8.
        if (name.secondary) {
            const qreal h2 = QFontMetricsF(m_secondaryFont).height();
            const qreal top = cy - (h1 + 1 + h2) / 2;
            drawLine(p, Font::name, white(0.9), cells.name, top + h1 / 2, name.primary, Qt::AlignLeft, true);
            drawLine(p, Font::secondary, white(0.45), cells.name, top + h1 + 1 + h2 / 2, *name.secondary, Qt::AlignLeft,
                     true);
        } else {
            drawLine(p, Font::name, white(0.9), cells.name, cy, name.primary, Qt::AlignLeft, true);
        }
    }

    if (reached(cells.status)) {
        const QRectF textCell = cells.status.adjusted(kStatusTextOffset, 0, 0, 0);
        // A pulse frame reaches the dot alone: its tone is all it needs of the summary.
        std::optional<ObjectSummary> summary;
        // A repaint limited to dotRect ends where textCell begins, and rectangles that only touch
        // do not intersect. The summary then stays empty and statusTone can answer from its kept
        // tones.
        if (textCell.intersects(clip)) summary = object->summary(ref);
        const ObjectSummary::Tone tone = statusTone(object, ref, summary);
        StatusDot::paint(p, QPointF(cells.status.left() + kDotSize / 2, cy), kDotSize, toneDotColor(tone),
                         KitClock::current().referenceSeconds());
        if (summary) drawLine(p, Font::status, toneTextColor(tone), textCell, cy, visibleText(text(summary->text)), Qt::AlignLeft);
    }

    if (reached(cells.restarts)) {
        const auto count = object->restartCount();
        QColor color = white(0.3);
        switch (restartsEmphasis(count)) {
        case RestartsEmphasis::strong: color = systemColor(SystemColor::orange); break;
        case RestartsEmphasis::normal: color = white(0.7); break;
        case RestartsEmphasis::faint: break;
        }
        drawLine(p, Font::mono, color, cells.restarts, cy, own(text(restartsText(count))), Qt::AlignRight);
    }

    if (usage && reached(cells.cpu)) {
        paintUsage(p, cells.cpu, text(K8sQuantity::formatCPU(usage->cpuCores)),
                   capacityFraction(*object, ref, "cpu", K8sQuantity::cpuCores, usage->cpuCores));
    }
    if (usage && reached(cells.memory)) {
        paintUsage(p, cells.memory, text(K8sQuantity::formatBytes(usage->memoryBytes)),
                   capacityFraction(*object, ref, "memory", K8sQuantity::bytes, usage->memoryBytes));
    }

    if (reached(cells.age)) {
        drawLine(p, Font::mono, white(0.4), cells.age, cy, own(text(ageText(*object, m_now()))), Qt::AlignRight);
    }

    if (m_view->showsMenuButton(index.row()) && reached(cells.menu)) {
        const qreal side = 13;
        const QRectF icon(cells.menu.center().x() - side / 2, cy - side / 2, side, side);
        Symbols::paint(p, icon, QStringLiteral("ellipsis"), white(0.6));
    }
    p.restore();
}

// Given a summary, takes its tone and refreshes the kept entry. Without one, reuses the entry if
// it belongs to this object and kind, and otherwise builds the summary once to fill it.
ObjectSummary::Tone ObjectRowDelegate::statusTone(const ClusterSession::ObjectPtr& object, const ResourceRef& ref,
                                                  const std::optional<ObjectSummary>& summary) const {
    // An object never changes (a changed one comes as a new object), so its tone is kept
    // with a weak hold on it: an address reused by a later object is not mistaken for it.
    const auto sameObject = [&](const KeptTone& kept) {
        // Neither side ordering before the other means both share one control block. The test also
        // works when the kept object has already been destroyed, with no need to lock the weak
        // pointer.
        return !kept.object.owner_before(object) && !object.owner_before(kept.object);
    };
    const auto found = m_tones.find(object.get());
    // The kind is compared too, because the tone comes from summary(ref) and may differ for the
    // same object under another kind.
    if (!summary && found != m_tones.end() && found->second.kind == ref.builtin && sameObject(found->second))
        return found->second.tone;
    const ObjectSummary::Tone tone = summary ? summary->tone : object->summary(ref).tone;
    if (found != m_tones.end()) {
        found->second = {object, ref.builtin, tone};
    } else {
        if (m_tones.size() >= kMaxKeptTones) m_tones.clear();
        m_tones.emplace(object.get(), KeptTone{object, ref.builtin, tone});
    }
    return tone;
}

ObjectRowDelegate::NameCell ObjectRowDelegate::nameCell(const K8sObject& object, const QRectF& cell) const {
    return shownName(object, cell).cell;
}

// Works out the text that paint draws and, in cell, what nameCell reports: the shown strings and
// the full text of each line that was cut. Both lines come out fitted to the cell's width.
ObjectRowDelegate::ShownName ObjectRowDelegate::shownName(const K8sObject& object, const QRectF& cell) const {
    const ResourceRef& ref = m_session.selectedRef();
    ShownName out;
    out.cell.rect = cell;
    const QString primary = text(primaryText(object, ref));
    const CutLine first = nameLine(primary, cell.width(), m_names);
    out.primary = first.shown;
    out.cell.primary = out.primary.text;
    // The tooltip of a cut line shows it whole, as a document shows it.
    if (first.cut) out.cell.cutLines << visibleDocument(primary).text;
    if (const auto secondary = secondaryText(object, ref, showsNamespaceLine(ref, m_session.namespaceFilter()))) {
        // A namespace keeps its end like a name; an event's message reads from its start.
        const QString full = text(*secondary);
        CutLine second;
        if (isKind(ref, ResourceKind::events)) {
            const VisibleText whole = visibleText(full);
            second.shown = elidedVisibleText(whole, m_secondaryFont, cell.width());
            // Compared with the visible form rather than with full, since making a text visible
            // may itself change it without anything being cut.
            second.cut = second.shown.text != whole.text;
        } else {
            second = nameLine(full, cell.width(), m_namespaces);
        }
        out.secondary = second.shown;
        out.cell.secondary = second.shown.text;
        if (second.cut) out.cell.cutLines << visibleDocument(full).text;
    }
    return out;
}

// Rebuilds the row's cells from its rectangle, for callers that hold only a row number. A row
// without an object gives an empty NameCell.
ObjectRowDelegate::NameCell ObjectRowDelegate::nameCell(int row, const QRect& rowRect) const {
    const ClusterSession::ObjectPtr object = m_model.objectAt(row);
    if (!object) return {};
    const bool usage = m_session.showsUsage() && m_session.usage().contains(ObjectSorting::usageKey(*object));
    const RowCells cells = objectRowCells(QRectF(rowRect), m_session.showsRestarts(), m_session.showsUsage(), usage);
    return nameCell(*object, cells.name);
}

// Cuts the middle out of a name, so its start and its end both stay readable. The cache passed in
// also selects the font: m_names means the name font, any other the secondary one.
ObjectRowDelegate::CutLine ObjectRowDelegate::nameLine(const QString& full, qreal width, ElidedLines& cache) const {
    // Entries are keyed by text alone, so they hold for one width only and must all go when it
    // changes. The size check keeps a long session from growing the cache without end.
    if (cache.width != width || cache.shown.size() > 4096) {
        cache.shown.clear();
        cache.width = width;
    }
    auto found = cache.shown.constFind(full);
    if (found != cache.shown.cend()) return *found;
    const VisibleText whole = visibleText(full);
    const QString cut = elideMiddle(QFontMetricsF(&cache == &m_names ? m_nameFont : m_secondaryFont), whole.text, width);
    const CutLine line{cutVisibleText(whole, cut), cut != whole.text};
    cache.shown.insert(full, line);
    return line;
}

// Draws the value with a bar beneath it, or the value alone, centred, when there is no fraction.
// With a line height of 13 the block is 13 + 2 + 3 = 18 tall, the same extra 5 points that
// rowHeight reserves.
void ObjectRowDelegate::paintUsage(QPainter& p, const QRectF& cell, const QString& value,
                                   std::optional<double> fraction) const {
    const qreal lineHeight = QFontMetricsF(m_monoFont).height();
    const qreal barHeight = 3, gap = 2;
    const qreal total = lineHeight + (fraction ? gap + barHeight : 0);
    const qreal top = cell.center().y() - total / 2;
    drawLine(p, Font::mono, white(0.6), cell, top + lineHeight / 2, own(value), Qt::AlignRight);
    if (!fraction) return;
    const QRectF bar(cell.left(), top + lineHeight + gap, cell.width(), barHeight);
    p.fillPath(KitPaint::capsule(bar), white(0.1));
    // The filled part is laid over the full-width track from its left edge, and usageBarFill turns
    // the fraction into a width for this bar.
    const QRectF fill(bar.left(), bar.top(), usageBarFill(*fraction, bar.width()), barHeight);
    p.fillPath(KitPaint::capsule(fill), usageBarColor(*fraction));
}

} // namespace tolvik
