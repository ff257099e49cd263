// IssuesModel: the rows of the Issues view, kept equal to a session's issue list row by
// row, keyed by the issue's identity (a row that stays keeps its index's identity; rows
// come and go by insert and remove, never by a reset while the order holds).
//
// The issue list is the session's: NotReady nodes by name, then unhealthy pods by
// namespace and name. The model observes the session, it does not own it.
//
//   IssuesModel model(&session);
//   const ClusterSession::Issue& issue = model.issueAt(0);
//   std::optional<QString> line2 = IssueRow::subtitle(issue);
#pragma once

#include "app/state/ClusterSession.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>
#include <vector>

namespace tolvik {

// What one row of the Issues view shows besides the object's name.
struct IssueRow {
    // None for anything but a pod; else the namespace and the node name ("spec"."nodeName",
    // a string) that exist, joined by " · " (the empty text when neither does).
    [[nodiscard]] static std::optional<QString> subtitle(const ClusterSession::Issue& issue);
};

class IssuesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nameRole = Qt::UserRole + 1, subtitleRole, reasonRole, symbolRole, idRole };

    explicit IssuesModel(ClusterSession* session, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const ClusterSession::Issue& issueAt(int row) const { return m_rows[std::size_t(row)]; }

    // Brings the rows to `issues`: removes the rows whose identity is gone, inserts the new
    // ones in place and replaces changed ones; a change of order resets.
    void update(const std::vector<ClusterSession::Issue>& issues);

private:
    QPointer<ClusterSession> m_session;
    std::vector<ClusterSession::Issue> m_rows;
};

} // namespace tolvik
