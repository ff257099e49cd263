// Request URLs of the API client: the API path joined to the server URL, and the query.
//
//   QByteArray q = encodeQuery({{"labelSelector", "app=web,tier!=db"}});  // labelSelector=app%3Dweb%2Ctier%21%3Ddb
//   QUrl url = apiUrl(QUrl("https://h/k8s/c1/"), "/api/v1/pods", q);        // https://h/k8s/c1/api/v1/pods?labelSelector=...
//
// Paths are decoded text: a "?", "#" or "%" in an object name stays part of the name.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tolvik {

// One query item; an absent value is sent as the empty value ("limit=").
struct QueryItem {
    QString name;
    std::optional<QString> value;
};

// Strict query encoding: every byte of the UTF-8 form outside
// "A-Z a-z 0-9 - . _ ~" becomes "%" and two upper-case hex digits; name and value are
// joined with "=", items with "&", in the given order.
[[nodiscard]] QByteArray encodeQuery(const std::vector<QueryItem>& items);

// Query encoding for a URL query component: only what a query cannot carry, and the
// separators "&", "=", "+" and "#", are percent-encoded.
[[nodiscard]] QByteArray encodeQueryComponents(const std::vector<QueryItem>& items);

// The server URL with the API path appended: the server URL's own path stays in front
// (one slash between them), then the API path; the query, already encoded, when given.
[[nodiscard]] QUrl apiUrl(const QUrl& base, const QString& apiPath, const std::optional<QByteArray>& encodedQuery);

} // namespace tolvik
