/*
 * Puts the toolbar, the column header and a stack of four pages (failure, loading, rows, empty)
 * over one session, and turns clicks into calls on that session. Control runs in a loop: a user's
 * action changes the session or the model, their signals come back, and updateContent picks the
 * page from the error, the loading flag and the object counts. Selection, sort and namespace are
 * held by the session, the filter text by the model. A menu entry either acts at once or first
 * asks through presentAlert.
 */
#include "app/objectlist/ObjectListView.h"

#include "app/objectlist/ObjectListHeader.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListSkeleton.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectRowDelegate.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/objectlist/RowActions.h"
#include "app/objectlist/RowMenu.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvik {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A hairline under the toolbar.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: rgba(255,255,255,15);"));
    }
};

} // namespace

// Builds the children first, then the connections, then takes the first reading of the session:
// retranslate and updateContent touch the button, header, rows and stack, so they must come after
// all of these exist.
ObjectListView::ObjectListView(ClusterSession& session, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent), m_session(session), m_toasts(&toasts) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_model = new ObjectListModel(session, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new ObjectListToolbar(session, this);
    column->addWidget(m_toolbar);
    column->addWidget(new Hairline(this));
    m_header = new ObjectListHeader(session, this);
    column->addWidget(m_header);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // Failure: the session's own (English) text, orange, at the top.
    m_failure = new QWidget(m_stack);
    {
        auto* layout = new QVBoxLayout(m_failure);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new PlainLabel(m_failure);
        const QColor orange = systemColor(SystemColor::orange);
        icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, orange, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignTop);
        m_failureLabel = new VisibleTextLabel(QString(), KitFonts::system(11), orange, m_failure);
        m_failureLabel->setWordWrap(true);
        m_failureLabel->setSelectable(true);
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(m_failureLabel, 1);
        layout->addLayout(line);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_failure);

    m_loading = new QWidget(m_stack);
    // Left empty until a load, when updateContent puts the skeleton in. It has no margins, since
    // the skeleton computes its cells from its own left edge and a margin would shift its bars off
    // the header's columns.
    new QVBoxLayout(m_loading);
    m_loading->layout()->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_loading);

    m_rows = new ObjectRowsView(session, *m_model, m_stack);
    m_stack->addWidget(m_rows);
    // Watched on the viewport, not the view: a scroll bar that appears or goes changes the
    // viewport's width while the view keeps its size.
    m_rows->viewport()->installEventFilter(this);
    m_header->setRows(m_rows);

    m_empty = new QWidget(m_stack);
    {
        auto* layout = new QVBoxLayout(m_empty);
        layout->setSpacing(10);
        layout->addStretch(1);
        m_emptyIcon = new PlainLabel(m_empty);
        m_emptyIcon->setAlignment(Qt::AlignCenter);
        m_emptyLabel = new VisibleTextLabel(QString(), KitFonts::system(12), white(115.0 / 255), m_empty);
        m_emptyLabel->setAlignment(Qt::AlignHCenter);
        m_emptyLabel->setWordWrap(true);
        auto* button = new QPushButton(m_empty);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(KitFonts::system(12, QFont::Medium));
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
                                  .arg(rgba(Brand::accent())));
        m_showAll = button;
        layout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
        layout->addWidget(m_emptyLabel); // the whole width, so a long message wraps rather than clips
        layout->addWidget(button, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        connect(button, &QPushButton::clicked, this, &ObjectListView::showAllNamespaces);
    }
    m_stack->addWidget(m_empty);

    connect(m_toolbar, &ObjectListToolbar::filterTextChanged, this, &ObjectListView::setFilterText);
    connect(m_toolbar, &ObjectListToolbar::refreshRequested, this, &ObjectListView::refresh);
    connect(m_toolbar, &ObjectListToolbar::namespaceChosen, this, [this](std::optional<std::string> ns) {
        if (ns) {
            chooseNamespace(*ns);
        } else {
            showAllNamespaces();
        }
    });
    connect(m_header, &ObjectListHeader::sortRequested, this, &ObjectListView::toggleSort);
    // A click only sets the session's selection; the rows are told through selectedObjectIDChanged
    // below, so a selection made elsewhere takes the same path.
    connect(m_rows, &ObjectRowsView::userSelected, this,
            [this](std::optional<std::string> id) { m_session.setSelectedObjectID(std::move(id)); });
    connect(m_rows, &ObjectRowsView::rowMenuRequested, this, &ObjectListView::showRowMenu);

    // These three signals can change how many rows are shown. A re-sort keeps the number, so it
    // needs only the selection found again, through rowsReordered.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ObjectListView::updateContent);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ObjectListView::updateContent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ObjectListView::updateContent);
    connect(m_model, &ObjectListModel::rowsReordered, this, [this] { m_rows->showSelection(m_session.selectedObjectID()); });
    connect(&session, &ClusterSession::selectedObjectIDChanged, this,
            [this] { m_rows->showSelection(m_session.selectedObjectID()); });
    connect(&session, &ClusterSession::isLoadingChanged, this, &ObjectListView::updateContent);
    connect(&session, &ClusterSession::errorChanged, this, &ObjectListView::updateContent);
    connect(&session, &ClusterSession::selectedRefChanged, this, &ObjectListView::kindOrColumnsChanged);
    connect(&session, &ClusterSession::namespaceFilterChanged, this, &ObjectListView::kindOrColumnsChanged);
    connect(&session, &ClusterSession::usageChanged, this, &ObjectListView::usageChanged);
    connect(&session, &ClusterSession::metricsAvailableChanged, this, &ObjectListView::kindOrColumnsChanged);
    connect(&session, &ClusterSession::sortChanged, m_header, qOverload<>(&QWidget::update));

    m_usageShown = session.showsUsage();
    retranslate();
    updateContent();
    // The session may already hold a selection, for which no change signal will come.
    m_rows->showSelection(m_session.selectedObjectID());
}

ObjectListView::~ObjectListView() {
    // An open alert or menu goes first, while this view is whole: closing them must not
    // call back into a half-destroyed list.
    if (m_alert) {
        // The connections to this view run callbacks that capture it; with them cut, deleting the
        // alert cannot reach confirmed or closed.
        m_alert->disconnect(this);
        delete m_alert;
    }
    if (m_rowMenu) {
        m_rowMenu->disconnect(this);
        delete m_rowMenu;
    }
}

// ---- what is shown

void ObjectListView::updateContent() {
    const int shown = m_model->rowCount();
    m_toolbar->setCount(shown);
    const ListContent content = listContent(m_session.error().has_value(), m_session.isLoading(),
                                            m_session.objects().size(), std::size_t(shown));
    // The failure and empty pages are filled before the early return below, because their text can
    // change while the page stays: typing more into a filter that already matches nothing keeps
    // the empty page but changes its message.
    if (content == ListContent::failure) m_failureLabel->setText(*m_session.error());
    if (content == ListContent::empty) updateEmptyState();
    // A switch between kinds during loading keeps this page but may add or drop the restarts
    // column, so a skeleton with other columns is replaced; one that still fits is kept.
    if (content == ListContent::loading &&
        (!m_skeleton || m_skeleton->showsRestarts() != m_session.showsRestarts() ||
         m_skeleton->keepsUsageRoom() != m_session.showsUsage())) {
        // A skeleton per load: its columns follow the kind being loaded and the header.
        removeSkeleton();
        m_skeleton = new ObjectListSkeleton(10, m_session.showsRestarts(), m_session.showsUsage(), m_loading);
        // The cast holds because the constructor gives m_loading a QVBoxLayout. The stretch keeps
        // the skeleton at the top and is taken out again by removeSkeleton, so repeated loads
        // don't pile up stretches.
        auto* layout = static_cast<QVBoxLayout*>(m_loading->layout());
        layout->addWidget(m_skeleton);
        layout->addStretch(1);
        m_skeleton->show(); // at once: a layout shows a new child only on a later pass
    }
    // m_content has a value before anything is shown, so m_contentShown lets the first call
    // through even when that value equals the content found.
    if (content == m_content && m_contentShown) return;
    m_content = content;
    m_contentShown = true;
    m_header->setVisible(content == ListContent::loading || content == ListContent::rows);
    switch (content) {
    case ListContent::failure: m_stack->setCurrentWidget(m_failure); break;
    case ListContent::loading: m_stack->setCurrentWidget(m_loading); break;
    case ListContent::rows: m_stack->setCurrentWidget(m_rows); break;
    case ListContent::empty: m_stack->setCurrentWidget(m_empty); break;
    }
    if (content != ListContent::loading) removeSkeleton(); // it shimmers only while it shows
}

void ObjectListView::removeSkeleton() {
    // The layout's items are deleted apart from the skeleton, since deleting a layout item leaves
    // its widget alone. On a first load there is neither item nor skeleton and this does nothing.
    // The null left behind tells updateContent to build a new skeleton.
    QLayoutItem* item = nullptr;
    while ((item = m_loading->layout()->takeAt(0)) != nullptr) delete item;
    delete m_skeleton;
    m_skeleton = nullptr;
}

void ObjectListView::updateEmptyState() {
    const ResourceRef& ref = m_session.selectedRef();
    m_emptyIcon->setPixmap(Symbols::pixmap(QString::fromStdString(ref.symbol), 28, white(0.2), devicePixelRatioF()));
    m_emptyLabel->setText(emptyMessage(filterText(), ObjectListToolbar::kindLabel(ref).toStdString(),
                                       m_session.namespaceFilter()));
    // The button is offered only when the namespace may be the cause: with namespace "web" set and
    // no text typed it shows; with text typed it hides, as the message then speaks of the search.
    m_showAll->setVisible(m_session.namespaceFilter().has_value() && filterText().isEmpty());
}

void ObjectListView::kindOrColumnsChanged() {
    // Recorded first, so that the next usageChanged compares with the columns as they now are and
    // doesn't come back here for the same change.
    m_usageShown = m_session.showsUsage();
    updateContent();
    m_header->updateGeometry();
    m_header->update();
    m_rows->refreshRowHeight();
    m_rows->viewport()->update();
    if (m_content == ListContent::empty) updateEmptyState();
}

void ObjectListView::usageChanged(const UsageChange& change) {
    // The first figures bring the CPU and memory columns, the last take them away; other
    // readings repaint the visible rows whose figures changed, and nothing else.
    if (m_session.showsUsage() != m_usageShown) {
        kindOrColumnsChanged();
        return;
    }
    // Without usage columns, on another page or while hidden, no visible row shows a figure, so
    // there is nothing to repaint.
    if (!m_usageShown || m_content != ListContent::rows || !m_rows->isVisible()) return;
    std::vector<int> changed;
    const auto [first, last] = m_rows->visibleRows();
    for (int row = first; row <= last; ++row) {
        const ClusterSession::ObjectPtr object = m_model->objectAt(row);
        if (!object) continue;
        if (change.touches(ObjectSorting::usageKey(*object))) changed.push_back(row);
    }
    m_rows->updateRows(changed);
}

// Empty unless the failure page shows, because the label keeps its last text after the page is
// left.
QString ObjectListView::failureText() const { return m_content == ListContent::failure ? m_failureLabel->text() : QString(); }

QString ObjectListView::emptyText() const { return m_content == ListContent::empty ? m_emptyLabel->text() : QString(); }

void ObjectListView::setNow(std::function<std::chrono::system_clock::time_point()> now) {
    m_rows->rowDelegate().setNow(std::move(now));
    m_rows->viewport()->update();
}

void ObjectListView::retranslate() {
    m_showAll->setText(l10n("Show all namespaces"));
    // The empty message is built from translated parts, so it is rebuilt; on another page it waits
    // until updateContent next shows it.
    if (m_content == ListContent::empty) updateEmptyState();
    m_header->update();
    m_rows->viewport()->update(); // status texts follow the language
}

void ObjectListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

bool ObjectListView::eventFilter(QObject* watched, QEvent* event) {
    // The header keeps the rows' scroll bar width free, so its cells stand over the rows'.
    if (watched == m_rows->viewport() && event->type() == QEvent::Resize) {
        m_header->update();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the list's actions

void ObjectListView::setFilterText(const QString& text) {
    // Setting the field emits textChanged, which calls this method again through the toolbar; the
    // texts are equal then, so it goes no deeper.
    if (m_toolbar->filterField()->text() != text) m_toolbar->filterField()->setText(ownText(text)); // the user's typing; comes back here
    m_model->setFilterText(text);
    updateContent();
}

QString ObjectListView::filterText() const { return m_model->filterText(); }

void ObjectListView::refresh() { m_session.reload(); }

void ObjectListView::toggleSort(SortColumn column) { m_session.setSort(m_session.sort().toggled(column)); }

void ObjectListView::chooseNamespace(const std::string& ns) {
    // Choosing the namespace already set does nothing, so it costs no reload. Otherwise the filter
    // is set first, so that the reload runs with it in place.
    if (m_session.namespaceFilter() == ns) return;
    m_session.setNamespaceFilter(ns);
    m_session.reload();
}

void ObjectListView::showAllNamespaces() {
    if (!m_session.namespaceFilter()) return;
    m_session.setNamespaceFilter(std::nullopt);
    m_session.reload();
}

// ---- the row menu

QMenu* ObjectListView::buildRowMenu(const ClusterSession::ObjectPtr& object, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const qreal dpr = devicePixelRatioF();
    for (const RowMenuItem& item : rowMenuItems(m_session.selectedRef(), *object)) {
        if (item.action == RowAction::divider) {
            menu->addSeparator();
            continue;
        }
        const QColor tint = item.destructive ? systemColor(SystemColor::red) : white(0.85);
        QAction* action = menu->addAction(QIcon(Symbols::pixmap(QString::fromUtf8(item.symbol.data(), qsizetype(item.symbol.size())), 14, tint, dpr)),
                                          ownText(l10n(item.titleKey)));
        action->setData(int(item.action));
        if (item.destructive) markDestructive(action);
        const RowAction what = item.action;
        // The handler captures the object rather than its row number, because rows can shift while
        // the menu is open.
        connect(action, &QAction::triggered, this, [this, object, what] {
            switch (what) {
            case RowAction::forward: requestAction(*object, RequestedAction::forward); break;
            case RowAction::files: requestAction(*object, RequestedAction::files); break;
            case RowAction::scale: requestAction(*object, RequestedAction::scale); break;
            case RowAction::rolloutHistory: requestAction(*object, RequestedAction::rolloutHistory); break;
            case RowAction::edit: requestAction(*object, RequestedAction::edit); break;
            case RowAction::restart: askDelete(object, true); break;
            case RowAction::deleteObject: askDelete(object, false); break;
            // The flag is the node's state now, not the one wanted: cordon is for a node not yet
            // cordoned and passes false, uncordon passes true.
            case RowAction::cordon: toggleCordon(*object, false); break;
            case RowAction::uncordon: toggleCordon(*object, true); break;
            case RowAction::drain: askDrain(object); break;
            case RowAction::copyName: copyName(*object); break;
            case RowAction::divider: break;
            }
        });
    }
    return menu;
}

void ObjectListView::showRowMenu(int row, QPoint globalPos) {
    const ClusterSession::ObjectPtr object = m_model->objectAt(row);
    if (!object) return;
    // The earlier menu goes first: hiding it sets the menu row to -1, which would wipe the new row
    // if it came after setMenuRow.
    if (m_rowMenu) m_rowMenu->close();
    QMenu* menu = buildRowMenu(object, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_rowMenu = menu;
    m_rows->setMenuRow(row);
    // Tied to the rows view, not to this one, so the disconnect in the destructor leaves it; the
    // rows are still alive then, as children are destroyed after this destructor's body.
    connect(menu, &QMenu::aboutToHide, m_rows, [rows = m_rows] { rows->setMenuRow(-1); });
    popupInside(menu, globalPos, this);
}

void ObjectListView::requestAction(const K8sObject& object, RequestedAction action) {
    // The selection first: the detail pane shows the object when it takes the request.
    m_session.setSelectedObjectID(object.id());
    m_session.setDetailOpen(m_session.selectedObjectID().has_value());
    m_session.setRequestedAction(action);
}

void ObjectListView::presentAlert(const ListConfirmation& texts, std::function<void()> confirmed, std::function<void()> closed) {
    if (m_alert) m_alert->cancel();
    auto* box = new ConfirmationSheet(texts.title, texts.message, texts.confirmButton);
    // closed runs on either answer and before confirmed, so whatever closed clears is already
    // gone: confirmed must carry the object it acts on, as the callers' captures do.
    connect(box, &ConfirmationSheet::finished, this,
            [confirmed = std::move(confirmed), closed = std::move(closed)](bool yes) {
                closed();
                if (yes) confirmed();
            });
    m_alert = box;
    box->present(this);
}

// Restart and delete share one question and one path; the flag picks the texts here and is passed
// on by performDelete.
void ObjectListView::askDelete(const ClusterSession::ObjectPtr& object, bool restart) {
    m_restartMode = restart;
    m_deleteTarget = object;
    presentAlert(
        deleteConfirmation(*object, m_session.selectedRef(), restart),
        [this, object] { performDelete(*object, m_restartMode); }, [this] { m_deleteTarget = nullptr; });
}

// Confirming does not drain here: it only sets the session's drain target to this node.
void ObjectListView::askDrain(const ClusterSession::ObjectPtr& node) {
    m_drainConfirm = node;
    presentAlert(
        drainConfirmation(*node), [this, node] { m_session.setDrainTarget(node); }, [this] { m_drainConfirm = nullptr; });
}

void ObjectListView::performDelete(const K8sObject& object, bool restart) {
    RowActions::of(m_session).performDelete(object, restart, m_toasts);
}

void ObjectListView::toggleCordon(const K8sObject& node, bool isCordoned) {
    RowActions::of(m_session).toggleCordon(node, isCordoned, m_toasts);
}

void ObjectListView::copyName(const K8sObject& object) {
    const std::string_view name = object.name();
    // The name is a view with no promised end mark, so its length is given.
    DesktopServices::current().setClipboardText(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

} // namespace tolvik
