/*
 * Turns edits of the query or the namespace flag into one delayed search whose answer replaces the
 * rows. Each edit goes through start(), which puts a new coroutine into the slot in place of the
 * last. The coroutine checks its token after both waits, so a replaced one ends without touching
 * the rows.
 */
#include "app/search/SearchRun.h"

namespace tolvik {

SearchRun::SearchRun(SearchFunction search, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_search(std::move(search)), m_clock(std::move(clock)) {}

QString SearchRun::identity() const {
    return m_query + QStringLiteral("#") + (m_allNamespaces ? QStringLiteral("true") : QStringLiteral("false"));
}

void SearchRun::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    start();
}

void SearchRun::setAllNamespaces(bool on) {
    if (on == m_allNamespaces) return;
    m_allNamespaces = on;
    start();
}

void SearchRun::start() {
    // Query and flag are copied, so a suspended run keeps the inputs it began with.
    m_run.start([this, query = m_query, all = m_allNamespaces](CancelToken token) { return run(query, all, token); });
}

SearchRun::Content SearchRun::content() const {
    if (m_query.isEmpty()) return Content::empty;
    if (!m_results.empty() || m_searching) return Content::results;
    return Content::noMatch;
}

QCoro::Task<void> SearchRun::run(QString query, bool allNamespaces, CancelToken token) {
    if (query.isEmpty()) {
        setResults({});
        setSearching(false);
        co_return;
    }
    try {
        co_await m_clock->sleep(debounce, token);
    } catch (const CancellationError&) {
        // A sleep cut short is no failure; the check below ends the run.
    }
    if (token.isCancelled()) co_return;
    setSearching(true);
    std::vector<Result> found = co_await m_search(query, allNamespaces, token);
    // A run that was replaced meanwhile leaves the rows and the flag to its successor.
    if (token.isCancelled()) co_return;
    // Rows go in before the flag drops: in the reverse order, a listener to searchingChanged could
    // read noMatch although matches were found.
    setResults(std::move(found));
    setSearching(false);
}

void SearchRun::setResults(std::vector<Result> results) {
    m_results = std::move(results);
    emit resultsChanged();
}

void SearchRun::setSearching(bool on) {
    if (on == m_searching) return;
    m_searching = on;
    emit searchingChanged();
}

} // namespace tolvik
