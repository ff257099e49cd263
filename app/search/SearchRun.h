// SearchRun: the search palette's query state and its debounced, superseding search.
//
// The run is keyed by the query and the "All namespaces" flag: changing either cancels the
// running search and starts a new one, which waits 200 ms before asking the session, so a
// pause in typing sends one search and an outdated answer is dropped. Only the newest run
// writes `results` and `searching`. An empty query clears the rows at once (and the
// progress flag: an emptied field never keeps spinning). Lives on the main thread; the
// running search is cancelled when the run is destroyed.
//
//   SearchRun run([session](QString q, bool all, CancelToken t) { return session->search(q, all, t); });
//   run.setQuery("web");          // 200 ms later: session->search("web", true)
#pragma once

#include "app/state/ClusterSession.h"
#include "infra/async/Clock.h"
#include "infra/async/TaskSlot.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tolvik {

class SearchRun final : public QObject {
    Q_OBJECT
public:
    using Result = ClusterSession::SearchResult;
    using SearchFunction = std::function<QCoro::Task<std::vector<Result>>(QString query, bool allNamespaces, CancelToken)>;

    static constexpr std::chrono::milliseconds debounce{200};

    explicit SearchRun(SearchFunction search, std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);

    [[nodiscard]] const QString& query() const { return m_query; }
    [[nodiscard]] bool allNamespaces() const { return m_allNamespaces; }
    [[nodiscard]] const std::vector<Result>& results() const { return m_results; }
    [[nodiscard]] bool searching() const { return m_searching; }
    // The key of the run: the query, "#", then "true" or "false".
    [[nodiscard]] QString identity() const;

    // Each restarts the run when the identity changes.
    void setQuery(const QString& query);
    void setAllNamespaces(bool on);
    // Starts the run for the present identity (the palette's first showing).
    void start();

    // What the content area shows.
    enum class Content { empty, results, noMatch };
    [[nodiscard]] Content content() const;

signals:
    void resultsChanged();
    void searchingChanged();

private:
    QCoro::Task<void> run(QString query, bool allNamespaces, CancelToken token);
    void setResults(std::vector<Result> results);
    void setSearching(bool on);

    SearchFunction m_search;
    std::shared_ptr<Clock> m_clock;
    QString m_query;
    bool m_allNamespaces = true;
    std::vector<Result> m_results;
    bool m_searching = false;
    TaskSlot m_run;
};

} // namespace tolvik
