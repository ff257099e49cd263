// SearchPaletteView: the sheet that finds objects of every kind of the open cluster by name.
//
// Built anew for each presentation with the active session and the host's callback; owns
// the query field, the "All namespaces" checkbox, the debounced SearchRun and the result
// rows. A click anywhere on a row calls `onSelect` with the result, then closes the sheet.
// Return and the arrow keys do nothing; Escape is the sheet host's (it closes the sheet).
//
//   host->present(new SearchPaletteView(*session, [this](const ResourceRef& ref, const K8sObject& o) {
//       workspace->show(ref, o);
//   }));
#pragma once

#include "app/search/SearchRun.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvik {

class SearchResultRow;
class VisibleTextLabel;

class SearchPaletteView : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const ResourceRef& ref, const K8sObject& object)>;

    static constexpr int paletteWidth = 560;
    static constexpr int maxListHeight = 380;

    SearchPaletteView(ClusterSession& session, OnSelect onSelect, std::shared_ptr<Clock> clock = Clock::system(),
                      QWidget* parent = nullptr);

    [[nodiscard]] SearchRun& run() { return *m_run; }
    [[nodiscard]] QLineEdit* queryField() const { return m_field; }
    [[nodiscard]] QCheckBox* allNamespacesBox() const { return m_allNamespaces; }
    // The rows shown, in order.
    [[nodiscard]] QList<SearchResultRow*> rows() const;
    [[nodiscard]] SearchRun::Content shownContent() const;
    [[nodiscard]] bool progressShown() const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // A row was chosen; the sheet is closing.
    void dismissRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void rebuildRows();
    void refreshContent();
    void choose(const SearchRun::Result& result);

    OnSelect m_onSelect;
    SearchRun* m_run;  // child
    QLineEdit* m_field;
    QWidget* m_spinner;
    QCheckBox* m_allNamespaces;
    QStackedWidget* m_content;
    QLabel* m_emptyIcon;
    QLabel* m_emptyText;
    QScrollArea* m_scroll;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rowsLayout;
    VisibleTextLabel* m_noMatch; // quotes the query
    bool m_started = false;
};

// One result: kind symbol, highlighted name, namespace, kind label on a capsule. The whole
// row takes clicks.
class SearchResultRow : public QWidget {
    Q_OBJECT
public:
    SearchResultRow(SearchRun::Result result, QString query, QWidget* parent = nullptr);

    [[nodiscard]] const SearchRun::Result& result() const { return m_result; }
    // The query the highlight marks; updated while a newer search runs.
    void setQuery(const QString& query);

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    SearchRun::Result m_result;
    QString m_query;
};

} // namespace tolvik
