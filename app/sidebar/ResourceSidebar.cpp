#include "app/sidebar/ResourceSidebar.h"

#include "app/state/ClusterSession.h"
#include "app/common/CountCapsule.h"
#include "app/sidebar/SidebarGroups.h"
#include "app/sidebar/SidebarRow.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/ThinScrollBar.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvik {

namespace {
constexpr int inset = 10, sectionSpacing = 16, rowSpacing = 2;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A section: its header, then its rows, 2 apart.
QVBoxLayout* sectionLayout(QWidget* section) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    return layout;
}
} // namespace

ResourceSidebar::ResourceSidebar(ClusterSession* session, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    useThinScrollBar(scroll);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    // The selection bar reaches one point left of the rows; the rows keep that point.
    column->setContentsMargins(inset - 1, inset, inset, inset);
    column->setSpacing(sectionSpacing);

    m_issuesRow = new SidebarRow(m_content);
    m_issuesRow->onClick([this] { showIssues(); });
    column->addWidget(m_issuesRow);

    for (const SidebarGroup& group : sidebarGroups()) {
        auto* section = new QWidget(m_content);
        QVBoxLayout* layout = sectionLayout(section);
        auto* header = new SidebarSectionHeader(section);
        layout->addWidget(header);
        m_headers.emplace_back(header, group.title);
        for (ResourceKind kind : group.kinds) {
            auto* row = new SidebarRow(section);
            row->onClick([this, kind] {
                if (m_session) m_session->select(ResourceKinds::ref(kind));
            });
            if (kind == ResourceKind::pods || kind == ResourceKind::nodes) row->capsule()->onClick([this] { showIssues(); });
            layout->addWidget(row);
            m_kindRows.push_back({kind, row});
        }
        column->addWidget(section);
    }

    m_customSection = new QWidget(m_content);
    m_customLayout = sectionLayout(m_customSection);
    m_customHeader = new SidebarSectionHeader(m_customSection);
    m_customLayout->addWidget(m_customHeader);
    column->addWidget(m_customSection);
    column->addStretch(1);
    scroll->setWidget(m_content);

    retranslate();
    setSession(session);
}

void ResourceSidebar::setSession(ClusterSession* session) {
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_session = session;
    if (session) {
        for (auto signal : {&ClusterSession::selectedRefChanged, &ClusterSession::issuesChanged,
                            &ClusterSession::unhealthyPodCountChanged, &ClusterSession::notReadyNodeCountChanged,
                            &ClusterSession::showingIssuesChanged}) {
            m_connections.push_back(connect(session, signal, this, &ResourceSidebar::refresh));
        }
        m_connections.push_back(
            connect(session, &ClusterSession::customResourcesChanged, this, &ResourceSidebar::rebuildCustomResources));
    }
    rebuildCustomResources();
}

void ResourceSidebar::showIssues() {
    if (!m_session) return;
    m_session->setSelectedObjectID(std::nullopt);
    m_session->setShowingIssues(true);
}

void ResourceSidebar::rebuildCustomResources() {
    const std::vector<ResourceRef> refs = m_session ? m_session->customResources() : std::vector<ResourceRef>{};
    const bool same = refs.size() == m_customRows.size() &&
                      std::equal(refs.begin(), refs.end(), m_customRows.begin(),
                                 [](const ResourceRef& r, const CustomRow& row) { return r == row.ref; });
    if (!same) {
        for (const CustomRow& old : m_customRows) {
            old.row->hide();
            old.row->deleteLater(); // its click may be on the stack
        }
        m_customRows.clear();
        for (const ResourceRef& ref : refs) {
            auto* row = new SidebarRow(m_customSection);
            row->onClick([this, ref] {
                if (m_session) m_session->select(ref);
            });
            m_customLayout->addWidget(row);
            m_customRows.push_back({ref, row});
        }
    }
    m_customSection->setVisible(!refs.empty());
    refresh();
}

void ResourceSidebar::refresh() {
    ClusterSession* s = m_session;
    const bool showingIssues = s && s->showingIssues();
    const int issueCount = s ? int(s->issues().size()) : 0;
    const IssuesRowLook look = issuesRowLook(issueCount, showingIssues);
    m_issuesRow->setContent(look.symbol, l10n("Issues"));
    QColor tint;
    switch (look.tint) {
    case IssuesRowLook::Tint::accent: tint = Brand::accent(); break;
    case IssuesRowLook::Tint::orange: tint = systemColor(SystemColor::orange); break;
    case IssuesRowLook::Tint::dim: tint = QColor(255, 255, 255, 102); break;
    }
    m_issuesRow->setSymbolColor(tint);
    m_issuesRow->setHighlighted(showingIssues, false);
    m_issuesRow->setCount(look.count);

    const int pods = s ? s->unhealthyPodCount() : 0;
    const int nodes = s ? s->notReadyNodeCount() : 0;
    for (const KindRow& k : m_kindRows) {
        const ResourceRef ref = ResourceKinds::ref(k.kind);
        k.row->setContent(qs(ref.symbol), qs(ref.label));
        const bool selected = s && ref == s->selectedRef();
        k.row->setHighlighted(selected, true);
        const std::optional<int> count = sidebarRowCount(ref, pods, nodes);
        k.row->setCount(count, count ? sidebarCountHelp(k.kind, *count) : QString());
    }
    for (const CustomRow& c : m_customRows) {
        c.row->setContent(qs(c.ref.symbol), qs(c.ref.label));
        c.row->setHighlighted(s && c.ref == s->selectedRef(), true);
    }
}

void ResourceSidebar::retranslate() {
    for (const auto& [header, title] : m_headers) header->setTitle(l10n(title));
    m_customHeader->setTitle(l10n("Custom Resources"));
    refresh();
}

SidebarRow* ResourceSidebar::rowFor(ResourceKind kind) const {
    for (const KindRow& k : m_kindRows) {
        if (k.kind == kind) return k.row;
    }
    return nullptr;
}

SidebarRow* ResourceSidebar::customRowFor(const std::string& refId) const {
    for (const CustomRow& c : m_customRows) {
        if (c.ref.id() == refId) return c.row;
    }
    return nullptr;
}

std::vector<SidebarRow*> ResourceSidebar::customRows() const {
    std::vector<SidebarRow*> rows;
    for (const CustomRow& c : m_customRows) rows.push_back(c.row);
    return rows;
}

QStringList ResourceSidebar::sectionTitles() const {
    QStringList titles;
    for (const auto& [header, title] : m_headers) titles << header->title().toUpper();
    if (m_customSection->isVisibleTo(this)) titles << m_customHeader->title().toUpper();
    return titles;
}

void ResourceSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255, 8)); // white at 0.03
}

void ResourceSidebar::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
