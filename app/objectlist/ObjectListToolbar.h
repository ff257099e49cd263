// ObjectListToolbar: the row above the object list: the kind's title, the count of shown
// objects, the namespace menu (namespaced kinds only), the filter field and Refresh.
//
// Reads the session for the title and the namespace menu and follows its changes; the
// list sets the count. It changes nothing itself: the filter text, a namespace choice and
// Refresh are reported to the list, which acts on the session.
//
// Its least width (minimumSizeHint) is the row with the title at its least and the other
// items whole, the count given the room of five digits whatever it reads: it follows the
// kind, the namespace menu's text and the language, and stays put while the watch changes
// the count, so whatever makes room for the toolbar is not moved by the objects listed.
//
//   auto* toolbar = new ObjectListToolbar(session);
//   connect(toolbar, &ObjectListToolbar::filterTextChanged, list, &ObjectListView::setFilterText);
#pragma once

#include "app/state/ClusterSession.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;

namespace tolvik {

class ElidedLine;
class ListCountCapsule;
// A capsule-shaped button painted by the toolbar (the namespace menu and Refresh).
class ToolbarButton;

class ObjectListToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit ObjectListToolbar(ClusterSession& session, QWidget* parent = nullptr);

    void setCount(int count);

    [[nodiscard]] QSize minimumSizeHint() const override;

    // The kind's label, and what the title shows of it (whole, or a start of it and "…" when
    // the row is short of room).
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString shownTitle() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QLineEdit* filterField() const { return m_filter; }
    // The namespace menu's label text as drawn: whole, for the title gives way first; cut in
    // the middle only when the row is too short for it even with the title at its least (the
    // button's tooltip then holds it whole).
    [[nodiscard]] QString namespaceText() const;
    [[nodiscard]] QAbstractButton* namespaceButton() const;
    [[nodiscard]] QAbstractButton* refreshButton() const;
    // The namespace menu as it opens now (the caller owns it).
    [[nodiscard]] QMenu* buildNamespaceMenu(QWidget* parent);

    // The kind's label as shown: the built-in kinds' labels follow the language.
    [[nodiscard]] static QString kindLabel(const ResourceRef& ref);

signals:
    void filterTextChanged(const QString& text);
    void refreshRequested();
    // A namespace was chosen in the menu; none for "All namespaces".
    void namespaceChosen(std::optional<std::string> ns);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshFromSession();
    void retranslate();
    void openNamespaceMenu();

    ClusterSession& m_session;
    ElidedLine* m_title;           // child
    ListCountCapsule* m_count;     // child
    ToolbarButton* m_namespace;    // child
    QWidget* m_filterCapsule;      // child
    QLineEdit* m_filter;           // child of m_filterCapsule
    ToolbarButton* m_refresh;      // child
};

} // namespace tolvik
