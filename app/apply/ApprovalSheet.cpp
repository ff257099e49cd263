/*
 * Lays out one proposed action and reports the user's decision on it. The constructor counts the
 * hidden characters, builds the widgets and lets retranslate() fill in their texts; for an edit it
 * then starts loadPreview(). That reads and compares the file on a pool thread and hands rows,
 * width and file size back to the interface thread, where retranslate() runs again to show the
 * note on the replaced file. ApprovalDiffView points at the sheet's own rows and paints those in
 * the exposed area. Both buttons end in decide(), which lets one decision through.
 */
#include "app/apply/ApprovalSheet.h"

#include "app/apply/AIGenerateKit.h"
#include "app/apply/AIGenerateState.h"
#include "app/apply/ProjectFile.h"
#include "app/forms/FormKit.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleText.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>

namespace tolvik {

namespace {

// An orange line that names something about what follows it.
QLabel* noteLabel(const char* name, QWidget* parent) {
    QLabel* note = FormKit::label(QString(), KitFonts::system(11), systemColor(SystemColor::orange), parent);
    note->setObjectName(QLatin1String(name));
    note->setWordWrap(true);
    // Hidden until retranslate() finds something to report, so a note without content takes no
    // room in the layout.
    note->hide();
    return note;
}

// Keeps its target no wider than the widget it watches.
class ViewportWidth final : public QObject {
public:
    // The target is also the parent, so the filter is destroyed with the widget it points to.
    explicit ViewportWidth(QWidget* target) : QObject(target), m_target(target) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) m_target->setMaximumWidth(static_cast<QWidget*>(watched)->width());
        // False lets the viewport handle its own resize as usual.
        return false;
    }

private:
    QWidget* m_target;
};

// Accepts bytes 0x20 to 0x7E. Each byte of a multi-byte UTF-8 character is 0x80 or above and
// fails, which is why the byte is taken as unsigned. A tab fails too, and an empty line passes
// with length 0.
bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char b) { return b >= 0x20 && b < 0x7F; });
}

} // namespace

ApprovalDiffView::ApprovalDiffView(QWidget* parent) : QWidget(parent) { setFont(rowFont()); }

QFont ApprovalDiffView::rowFont() {
    QFont font = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    // widestRowText() multiplies a character count by one advance, so characters must not be
    // joined or moved by shaping.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Measures without touching a widget: the font comes in as an argument, so loadPreview() can call
// this on its pool thread. The font must be the one paintEvent() draws with, or the sideways
// scroll range will not match the rows.
qreal ApprovalDiffView::widestRowText(const std::vector<LineDiff::LineChange>& changes, const QFont& font) {
    // Printable ASCII in the monospaced face: every character as wide as the next, so of
    // those lines only the longest counts. Any other line is laid out as it is shown.
    std::size_t longestAscii = 0;
    qreal widest = 0;
    QTextLayout layout;
    for (const LineDiff::LineChange& change : changes) {
        if (isPrintableAscii(change.text)) {
            longestAscii = std::max(longestAscii, change.text.size());
            continue;
        }
        layOutVisibleText(layout, visibleText(QString::fromStdString(change.text)), font);
        if (layout.lineCount()) widest = std::max(widest, layout.lineAt(0).naturalTextWidth());
    }
    // The wider of the two groups wins. With an advance of 7 and a longest ASCII line of 80
    // characters that side gives 560, so a laid-out line of 600 sets the width.
    return std::max(widest, QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')) * qreal(longestAscii));
}

// One pixel above the text and one below. With ascent 11 and descent 3 the font height is 14, the
// row is 16 high and rowBaseline() is 12.
int ApprovalDiffView::rowHeight() const { return fontMetrics().height() + 2; }

int ApprovalDiffView::rowBaseline() const { return 1 + fontMetrics().ascent(); }

// Keeps the pointer, not a copy: the vector must outlive its use here, and a change to it needs
// another call. Null means no rows. updateGeometry() makes the layout ask for the new size hint,
// and update() repaints even when the size stays the same.
void ApprovalDiffView::setChanges(const std::vector<LineDiff::LineChange>* changes, qreal widestText) {
    m_changes = changes;
    m_widest = widestText;
    updateGeometry();
    update();
}

QSize ApprovalDiffView::sizeHint() const {
    const int rows = m_changes ? int(m_changes->size()) : 0;
    // The width is rounded up with a pixel to spare so the last character is not cut. A widest
    // text of 300.4 gives 36 + 301 + 1 + 16 = 354.
    return {textLeft + int(std::ceil(m_widest)) + 1 + paddingH, rows * rowHeight()};
}

void ApprovalDiffView::paintEvent(QPaintEvent* e) {
    if (!m_changes || m_changes->empty()) return;
    QPainter p(this);
    const int h = rowHeight();
    // Only rows touching the exposed area are painted, which keeps the cost independent of the
    // file's length. With rows 16 high, an area from y 100 to 139 covers rows 6 to 8. The bounds
    // are clamped to the rows that exist.
    const int first = std::max(0, e->rect().top() / h);
    const int last = std::min(int(m_changes->size()) - 1, e->rect().bottom() / h);
    QTextLayout layout;
    for (int row = first; row <= last; ++row) {
        const LineDiff::LineChange& change = (*m_changes)[std::size_t(row)];
        const int top = row * h;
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
        p.drawText(QRect(paddingH, top, markerWidth, h), Qt::AlignCenter, ownText(marker));
        // The line on one row, every character visible, on the rows' common baseline.
        layOutVisibleText(layout, visibleText(QString::fromStdString(change.text)), font());
        // The marker is drawn before this test, so a row without text still shows whether it was
        // added or removed.
        if (layout.lineCount() == 0) continue;
        p.setPen(FormKit::white(0.9));
        // draw() takes the top of the layout, so the line's own ascent is subtracted to land on
        // the shared baseline. A fallback font may have a taller ascent: for row 2 with height 16,
        // baseline 12 and ascent 14, the layout starts at 32 + 12 - 14 = 30.
        layout.draw(&p, QPointF(textLeft, top + rowBaseline() - layout.lineAt(0).ascent()));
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
    m_hiddenInPathOrCommand = hiddenCharacterCount(isEdit ? m_action.path() : m_action.command());
    if (isEdit) m_hiddenInFile = hiddenCharacterCount(m_action.content());
    m_hiddenInReason = hiddenCharacterCount(m_action.reason());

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
    // The title of an edit holds the path: shown like every text of the tool.
    m_title = new VisibleTextLabel(QString(), KitFonts::system(15, QFont::Bold, FontDesign::rounded), FormKit::white(1), this);
    m_title->setObjectName(QStringLiteral("ApprovalTitle"));
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    column->addLayout(header);
    column->addWidget(new AIHairline(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ApprovalDetails"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The details fill the viewport but do not shrink below their minimum size. ApprovalDiffView
    // returns its full size as that minimum, so long rows make the details wider than the view and
    // bring up sideways scrolling.
    scroll->setWidgetResizable(true);
    useThinScrollBar(scroll, Qt::Vertical | Qt::Horizontal);  // long lines of a file scroll sideways
    scroll->viewport()->setAutoFillBackground(false);
    auto* details = new QWidget();
    details->setAutoFillBackground(false);
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, isEdit ? 10 : 16, 0, isEdit ? 10 : 16);
    detailColumn->setSpacing(6);
    // The texts above the rows, padded like them (the rows pad themselves), and no wider
    // than the view: the rows may make the details wider, and scroll sideways.
    auto* textBlock = new QWidget(details);
    auto* texts = new QVBoxLayout(textBlock);
    texts->setContentsMargins(16, 0, 16, 0);
    texts->setSpacing(6);
    detailColumn->addWidget(textBlock);
    scroll->viewport()->installEventFilter(new ViewportWidth(textBlock));
    // Without a reason neither label is made and m_reasonNote stays null, which retranslate()
    // tests for.
    if (!m_action.reason().isEmpty()) {
        // Any length: it scrolls with the details.
        auto* reason = new VisibleTextLabel(m_action.reason(), KitFonts::system(11), FormKit::white(0.5), textBlock);
        reason->setObjectName(QStringLiteral("ApprovalReason"));
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignHCenter);
        texts->addWidget(reason);
        // The reason's own count: the note above the command or the path counts that alone.
        m_reasonNote = noteLabel("ApprovalReasonNote", textBlock);
        texts->addWidget(m_reasonNote);
        texts->addSpacing(isEdit ? 4 : 6);
    }
    // Made for both kinds of action, so retranslate() uses it without a null test; only its name
    // and wording differ.
    m_hiddenNote = noteLabel(isEdit ? "ApprovalPathNote" : "ApprovalCommandNote", textBlock);
    texts->addWidget(m_hiddenNote);
    if (isEdit) {
        auto* path = new VisibleTextLabel(m_action.path(), KitFonts::system(11, QFont::DemiBold, FontDesign::monospaced),
                                          Brand::accent(), textBlock);
        path->setObjectName(QStringLiteral("ApprovalPath"));
        path->setWordWrap(true);
        texts->addWidget(path);
        m_replaces = noteLabel("ApprovalReplaces", textBlock);
        texts->addWidget(m_replaces);
        m_fileNote = noteLabel("ApprovalFileNote", textBlock);
        texts->addWidget(m_fileNote);
        // A child of the details, not of textBlock: inside that block the width limit would cut
        // the rows to the width of the view.
        m_diff = new ApprovalDiffView(details);
        detailColumn->addWidget(m_diff);
    } else {
        m_command = new VisibleTextLabel(m_action.command(), KitFonts::system(12, QFont::Normal, FontDesign::monospaced),
                                         FormKit::white(0.9), textBlock);
        m_command->setObjectName(QStringLiteral("ApprovalCommand"));
        m_command->setWordWrap(true);
        texts->addWidget(m_command);
    }
    // Takes the spare height, so short details stay at the top.
    detailColumn->addStretch(1);
    scroll->setWidget(details);
    details->setAutoFillBackground(false); // setWidget() turned it on
    m_details = scroll;
    column->addWidget(scroll, 1);
    // m_command is null for an edit, so m_longCommand stays null there too, and eventFilter()
    // relies on that.
    if (m_command) {
        // Under the details, in view whatever their scroll position: a command that runs on
        // below them says so.
        m_longCommand = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.6), this);
        m_longCommand->setObjectName(QStringLiteral("ApprovalLongCommand"));
        m_longCommand->setWordWrap(true);
        m_longCommand->setContentsMargins(16, 6, 16, 6);
        m_longCommand->hide();
        column->addWidget(m_longCommand);
        // Whether it fits changes with the room the details have and with the command's
        // place in them: checked again whenever either changes.
        scroll->viewport()->installEventFilter(this);
        m_command->installEventFilter(this);
    }
    column->addWidget(new AIHairline(this));

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    m_deny = AIGenerateKit::borderlessButton(FormKit::white(0.7), this);
    m_approve = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), this);
    m_approve->setCursor(Qt::PointingHandCursor);
    // The width is fixed at 90 plus the padding on both sides and the room for the glow, so it
    // does not follow the length of the translated label.
    m_approve->setFixedWidth(int(90 + 2 * GradientButtonStyle::paddingH + GradientButtonStyle::glowLeft +
                                 GradientButtonStyle::glowRight));
    footer->addWidget(m_deny);
    footer->addWidget(m_approve);
    // The approve button keeps room for its glow around the plate: that room is the padding.
    footer->setContentsMargins(16, 0, 0, 0);
    column->addLayout(footer);

    connect(m_deny, &QPushButton::clicked, this, [this] { decide(false); });
    connect(m_approve, &KitButton::clicked, this, [this] { decide(true); });
    // Must come after the widgets are built, since it writes to them through the members.
    retranslate();
    if (isEdit) loadPreview();
}

// Receives the events of both the viewport and the command label, and recomputes the same answer
// whichever of them changed. The events are passed on, not consumed.
bool ApprovalSheet::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_longCommand) {
        // The command's end, with the details scrolled to the top.
        const int bottom = m_command->mapTo(m_details->widget(), QPoint(0, m_command->height())).y();
        // A command ending at 380 in a viewport 300 high shows the line. Showing it takes height
        // from the scroll area, which brings a resize back here with a smaller viewport, so the
        // line stays up instead of flickering. The end is measured within the details widget, so
        // the scroll position does not affect it.
        m_longCommand->setVisible(bottom > m_details->viewport()->height());
    }
    return QWidget::eventFilter(watched, event);
}

void ApprovalSheet::loadPreview() {
    // The sheet may be closed while the file is being read. The task therefore carries copies of
    // the path, content, folder and font, and this guard instead of a bare pointer.
    QPointer<ApprovalSheet> self(this);
    QThreadPool::globalInstance()->start([self, folder = m_projectFolder, path = m_action.path(),
                                          proposed = m_action.content().toStdString(), font = ApprovalDiffView::rowFont()]() {
        // Without a project folder nothing is read, and the default preview stands for an empty
        // current text.
        const ProjectFilePreview current = folder ? readProjectFilePreview(path, *folder) : ProjectFilePreview{};
        // Shared so that passing the result to the interface thread copies a pointer and not the
        // rows, which can be many.
        auto changes = std::make_shared<std::vector<LineDiff::LineChange>>(LineDiff::diff(current.text.toStdString(), proposed));
        // Measured here because laying out the lines of a large file would hold up the interface
        // thread.
        const qreal widest = ApprovalDiffView::widestRowText(*changes, font);
        // Back on the interface thread; `self` is only read there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, changes, widest, current]() {
            // The sheet may have gone between the end of the read and this call; the result is
            // then dropped.
            if (!self) return;
            // The rows must be in the member before setChanges() is called, because the view keeps
            // the member's address and reads from it at each paint.
            self->m_changes = std::move(*changes);
            self->m_replacedSize = current.existingSize;
            self->m_replacedShown = !current.tooLarge;
            self->m_previewLoaded = true;
            self->m_diff->setChanges(&self->m_changes, widest);
            // The size of an existing file is known only now, so the texts are set again to bring
            // up the note on the replacement.
            self->retranslate();
            emit self->previewLoaded();
        });
    });
}

void ApprovalSheet::decide(bool approved) {
    if (m_decided) return;
    // Set before the callback runs, so a second click or a call made from within the callback does
    // nothing.
    m_decided = true;
    // The callback may dismiss this sheet through its owner; it is deleted only later.
    if (m_onDecision) m_onDecision(approved);
    // The callback may already have dismissed the sheet, and a sheet shown without a host has none
    // to ask. Both cases are passed over here.
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) host->dismiss(this);
}

// Sets each text anew from the stored counts and file size, so it can run at any time after
// construction: at the end of the constructor, when the preview arrives and when the language
// changes.
void ApprovalSheet::retranslate() {
    m_title->setText(AIGenerateState::approvalTitle(m_action));
    m_deny->setText(l10n("Deny"));
    m_approve->setText(l10n("Approve"));
    const bool isEdit = m_action.kind() == AIAction::Kind::editFile;
    m_hiddenNote->setVisible(m_hiddenInPathOrCommand > 0);
    if (m_reasonNote) {
        m_reasonNote->setVisible(m_hiddenInReason > 0);
        m_reasonNote->setText(ownText(l10nCount(m_hiddenInReason,
                                                "This reason contains %d hidden or blank-looking character, shown marked.",
                                                "This reason contains %d hidden or blank-looking characters, shown marked.")));
    }
    if (isEdit) {
        m_hiddenNote->setText(ownText(l10nCount(m_hiddenInPathOrCommand,
                                                "This path contains %d hidden or blank-looking character, shown marked.",
                                                "This path contains %d hidden or blank-looking characters, shown marked.")));
        m_fileNote->setVisible(m_hiddenInFile > 0);
        m_fileNote->setText(ownText(l10nCount(m_hiddenInFile,
                                              "This file contains %d hidden or blank-looking character, shown marked.",
                                              "This file contains %d hidden or blank-looking characters, shown marked.")));
        // No size is stored before the preview is read or when the file is new, and the note stays
        // hidden in both cases.
        m_replaces->setVisible(m_replacedSize.has_value());
        if (m_replacedSize) m_replaces->setText(ownText(replacedFileNote(*m_replacedSize, m_replacedShown)));
    } else {
        m_hiddenNote->setText(ownText(l10nCount(m_hiddenInPathOrCommand,
                                                "This command contains %d hidden or blank-looking character, shown marked.",
                                                "This command contains %d hidden or blank-looking characters, shown marked.")));
        // Its length in characters as written, each code point one.
        const qsizetype length = QStringView(m_action.command()).toUcs4().size();
        // A character outside the basic plane takes two UTF-16 units but counts once here, so a
        // letter and an emoji make 2, not 3. The text is set even while the label is hidden;
        // eventFilter() alone decides whether it shows.
        m_longCommand->setText(ownText(l10nCount(length, "This command is %d character long. Scroll to read all of it.",
                                                 "This command is %d characters long. Scroll to read all of it.")));
    }
}

QString ApprovalSheet::readableSize(qint64 bytes) {
    if (bytes < 1000) return l10nCount(bytes, "%d byte", "%d bytes");
    static constexpr const char* units[] = {"%@ KB", "%@ MB", "%@ GB", "%@ TB"};
    double value = double(bytes);
    // The last unit is taken whatever the value, so a size beyond its range shows as a large
    // number of TB.
    for (std::size_t i = 0; i < std::size(units); ++i) {
        value /= 1000.0;
        // One decimal below a hundred ("2.1 MB"), whole numbers above ("740 KB"); a value that
        // would round up to 1000 is the next unit's 1.0.
        if (value < 999.5 || i + 1 == std::size(units)) {
            // The limit is 99.95 and not 100 because 99.96 with one decimal would print as
            // "100.0"; it is rounded to "100" instead, while 99.94 prints as "99.9".
            const QString shown = value < 99.95 ? QString::number(value, 'f', 1) : QString::number(std::round(value), 'f', 0);
            return l10n(units[i], shown);
        }
    }
    // Not reached, since the last unit returns from within the loop.
    return {};
}

QString ApprovalSheet::replacedFileNote(qint64 bytes, bool contentShown) {
    const QString size = readableSize(bytes);
    return contentShown ? l10n("This replaces an existing file of %@.", size)
                        : l10n("This replaces an existing file of %@. Its current content is too large to show.", size);
}

void ApprovalSheet::changeEvent(QEvent* e) {
    // Texts set in code do not follow a language change by themselves, so they are written again
    // here.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
