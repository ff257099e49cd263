/*
 * Keeps the buffered lines, those that pass the filter and the ids of the passing ones in step:
 * whatever changes the visible list changes its ids alike, so one position in both means the same
 * line.
 */
#include "app/logs/LogLines.h"

namespace tolvik {

bool LogLines::passes(const Entry& entry) const {
    if (m_filter.isEmpty()) return true;
    if (entry.text.toLower().contains(m_filterLower)) return true;
    return m_match == Match::textOrPod && entry.pod && entry.pod->toLower().contains(m_filterLower);
}

void LogLines::addVisible(const Entry& entry) {
    if (!passes(entry)) return;
    LogTextLine line{entry.pod, entry.text, std::nullopt};
    if (entry.pod) line.tint = LogText::podTint(entry.podIndex);
    m_visible.append(std::move(line));
    m_visibleIds.push_back(entry.id);
}

bool LogLines::append(Entry entry) {
    m_lines.push_back(std::move(entry));
    // The entry has been moved from, so the filter must read the stored line.
    addVisible(m_lines.back());
    if (qsizetype(m_lines.size()) < trimAt) return false;
    // At 6001 lines this drops 1001: with ids 0 to 6000, the new front is 1001.
    const std::size_t drop = m_lines.size() - std::size_t(keepNewest);
    m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(drop));
    // Ids rise within a buffer: the visible lines that left are those older than the new front.
    const std::int64_t front = m_lines.front().id;
    qsizetype gone = 0;
    while (!m_visibleIds.empty() && m_visibleIds.front() < front) {
        m_visibleIds.pop_front();
        ++gone;
    }
    // Stays untouched when the filter had hidden every dropped line.
    if (gone > 0) m_visible.remove(0, gone);
    return true;
}

// The filter stays in force for lines appended afterwards.
void LogLines::clear() {
    m_lines.clear();
    m_visible.clear();
    m_visibleIds.clear();
}

void LogLines::setFilter(const QString& filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    m_filterLower = filter.toLower();
    rebuildVisible();
}

void LogLines::rebuildVisible() {
    m_visible.clear();
    m_visibleIds.clear();
    for (const Entry& entry : m_lines) addVisible(entry);
}

} // namespace tolvik
