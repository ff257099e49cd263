// ObjectRowDelegate: paints the rows of the object list.
//
// One row per object: name (with the namespace or the event message as a second line),
// status dot and text in the tone's colours, restarts, CPU and memory with node capacity
// bars, compact age, and the ellipsis button while the row is hovered. Everything is read
// from the session and worked out (ObjectRowCells) when the row is painted, so a row
// shows its object as it is now; only the cells the painter's clip reaches are drawn,
// which keeps the status dots' pulse cheap. Rows have one height per list (uniform sizes).
// A name (and a namespace) too long for its cell is cut in the middle, keeping its
// distinctive end; the cut texts are kept per cell width, and every line is kept shaped
// (by font, cell width and text), so a repaint measures and shapes nothing. Names, event
// messages and status texts come from the cluster: each line shows as visibleText() makes
// it (a hidden character as a marked escape, left to right in the order written), the
// lines that need it laid out as the kit lays out shown text.
//
// Not owned: the session, the model and the rows view outlive the delegate (the view is
// its parent).
//
//   auto* delegate = new ObjectRowDelegate(session, *model, view);
//   delegate->setNow([] { return fixedTime; });   // tests and the gallery
#pragma once

#include "app/state/ClusterSession.h"
#include "kube/core/model/ObjectSummary.h"
#include "ui-kit/VisibleText.h"

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tolvik {

class ObjectListModel;
class ObjectRowsView;

class ObjectRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    ObjectRowDelegate(ClusterSession& session, const ObjectListModel& model, ObjectRowsView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rows are taller while some row can have a second line.
    [[nodiscard]] int rowHeight() const;
    void setNow(Now now) { m_now = std::move(now); }

    // The name cell of a row as painted: its rect and its lines as drawn (whole or cut, as
    // shown: visibleText()).
    struct NameCell {
        QRectF rect;
        QString primary;
        std::optional<QString> secondary;
        QStringList cutLines; // the full texts of the lines drawn cut, as shown (visibleDocument())
    };
    [[nodiscard]] NameCell nameCell(int row, const QRect& rowRect) const;

    // What the status dot's pulse paints in the row at `rowRect`: the halo and a pixel
    // around it in whole pixels, ending where the status text begins (for repainting the
    // pulse only).
    [[nodiscard]] QRect dotRect(const QRect& rowRect) const;

private:
    enum class Font { name, secondary, status, mono };
    // One line as drawn in a cell (shown text): cut at the end when too long, unless
    // already fitted.
    struct LineKey {
        Font font;
        qreal width;
        bool fitted;
        QString text;
        QList<VisibleText::Mark> marks;
        friend bool operator==(const LineKey&, const LineKey&) = default;
        friend size_t qHash(const LineKey& k, size_t seed = 0) {
            return qHashMulti(seed, int(k.font), k.width, int(k.fitted), k.text, k.marks.size());
        }
    };
    // A line shaped once: plain text as a static text, a line with marks or right-to-left
    // letters as a layout of the shown text.
    struct ShapedLine {
        std::optional<QStaticText> plain;
        std::shared_ptr<const QTextLayout> laidOut;
        qreal width = 0;
    };
    [[nodiscard]] const QFont& font(Font f) const;
    [[nodiscard]] const ShapedLine& shapedLine(const LineKey& key) const;
    // One line of shown text in `cell`, vertically centred on `centerY`.
    void drawLine(QPainter& p, Font f, const QColor& color, const QRectF& cell, qreal centerY, const VisibleText& s,
                  Qt::Alignment align, bool fitted = false) const;
    // A name line as drawn, and whether it is cut.
    struct CutLine {
        VisibleText shown;
        bool cut = false;
    };
    // The cut lines of one font at one cell width, by full text.
    struct ElidedLines {
        qreal width = -1;
        QHash<QString, CutLine> shown;
    };
    // The lines of a name cell as drawn, with their marks.
    struct ShownName {
        NameCell cell;
        VisibleText primary;
        std::optional<VisibleText> secondary;
    };
    [[nodiscard]] ShownName shownName(const K8sObject& object, const QRectF& cell) const;
    // `full` as drawn in a name cell `width` wide: whole, or cut in the middle.
    [[nodiscard]] NameCell nameCell(const K8sObject& object, const QRectF& cell) const;
    [[nodiscard]] CutLine nameLine(const QString& full, qreal width, ElidedLines& cache) const;
    void paintUsage(QPainter& p, const QRectF& cell, const QString& value, std::optional<double> fraction) const;
    // The tone of the object's status: `summary`'s when given (and kept), else the one kept
    // for this object, counted when there is none.
    [[nodiscard]] ObjectSummary::Tone statusTone(const ClusterSession::ObjectPtr& object, const ResourceRef& ref,
                                                 const std::optional<ObjectSummary>& summary) const;
    struct KeptTone {
        std::weak_ptr<const K8sObject> object;
        std::optional<ResourceKind> kind;
        ObjectSummary::Tone tone = ObjectSummary::Tone::neutral;
    };
    static constexpr std::size_t kMaxKeptTones = 1024;

    ClusterSession& m_session;
    const ObjectListModel& m_model;
    ObjectRowsView* m_view;
    Now m_now;
    QFont m_nameFont, m_secondaryFont, m_statusFont, m_monoFont, m_menuFont;
    mutable ElidedLines m_names, m_namespaces;
    mutable QHash<LineKey, ShapedLine> m_lines;
    mutable std::unordered_map<const K8sObject*, KeptTone> m_tones;
};

} // namespace tolvik
