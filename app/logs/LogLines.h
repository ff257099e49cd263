// LogLines: the bounded buffer of a log view and the lines its filter lets through.
//
// Lines arrive one at a time with a running number; once the buffer reaches 6001 lines it
// keeps the newest 5000 (so the front changes once per 1001 lines, and in between the log
// view only appends). The visible list follows the buffer incrementally: a new line is
// tested once against the filter, a trim drops the visible lines that left the buffer,
// and only a new filter or Clear rebuilds it. A filter is a case-insensitive substring
// (both sides lower-cased; no trimming); it tests the line's text and, when the buffer
// matches pods, its pod name as well.
//
//   LogLines buffer(LogLines::Match::textOrPod);
//   buffer.append({.id = 0, .text = "GET /", .pod = "web-1", .podIndex = 0});
//   view->setLines(buffer.visible(), following);
#pragma once

#include "app/logs/LogText.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <deque>

namespace tolvik {

class LogLines {
public:
    struct Entry {
        std::int64_t id = 0;           // running number within one stream or run
        QString text;
        std::optional<QString> pod;    // the pod that wrote it (merged logs); shown as the prefix
        std::int64_t podIndex = 0;     // the pod's position in its list: the prefix tint
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    enum class Match { text, textOrPod };

    static constexpr qsizetype trimAt = 6001;   // a buffer this long is cut ...
    static constexpr qsizetype keepNewest = 5000;  // ... to its newest lines

    explicit LogLines(Match match = Match::text) : m_match(match) {}

    // Adds a line; true when the buffer was trimmed.
    bool append(Entry entry);
    void clear();
    void setFilter(const QString& filter);

    [[nodiscard]] const QString& filter() const { return m_filter; }
    [[nodiscard]] const std::deque<Entry>& lines() const { return m_lines; }
    [[nodiscard]] bool isEmpty() const { return m_lines.empty(); }
    [[nodiscard]] const QList<LogTextLine>& visible() const { return m_visible; }
    [[nodiscard]] qsizetype visibleCount() const { return m_visible.size(); }
    // The visible lines as one text: each line's display text (pod, two spaces, text for
    // merged logs), joined by line breaks, none after the last.
    [[nodiscard]] QString visibleText() const { return LogText::plainText(m_visible); }

private:
    [[nodiscard]] bool passes(const Entry& entry) const;
    void addVisible(const Entry& entry);
    void rebuildVisible();

    Match m_match;
    QString m_filter;       // as typed
    QString m_filterLower;  // lower-cased once
    std::deque<Entry> m_lines;
    QList<LogTextLine> m_visible;
    std::deque<std::int64_t> m_visibleIds;  // ids of m_visible, to drop what a trim removed
};

} // namespace tolvik
