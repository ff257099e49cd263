#include "kube/client/ApiUrl.h"

namespace tolvik {

namespace {

template <typename EncodeOne>
QByteArray joinQuery(const std::vector<QueryItem>& items, EncodeOne encode) {
    QByteArray out;
    for (const auto& item : items) {
        if (!out.isEmpty()) out += '&';
        out += encode(item.name.toUtf8());
        out += '=';
        if (item.value) out += encode(item.value->toUtf8());
    }
    return out;
}

} // namespace

QByteArray encodeQuery(const std::vector<QueryItem>& items) {
    // toPercentEncoding() keeps exactly the unreserved set and writes upper-case hex.
    return joinQuery(items, [](const QByteArray& text) { return text.toPercentEncoding(); });
}

QByteArray encodeQueryComponents(const std::vector<QueryItem>& items) {
    // Sub-delimiters other than the query's own separators, ":", "@", "/" and "?" may stand
    // in a query as they are.
    static const QByteArray keep = "!$'()*,;:@/?";
    return joinQuery(items, [](const QByteArray& text) { return text.toPercentEncoding(keep); });
}

QUrl apiUrl(const QUrl& base, const QString& apiPath, const std::optional<QByteArray>& encodedQuery) {
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/')) path.chop(1);
    if (!apiPath.startsWith(u'/')) path += u'/';
    path += apiPath;
    url.setPath(path, QUrl::DecodedMode);
    url.setFragment(QString());
    if (encodedQuery) {
        url.setQuery(QString::fromLatin1(*encodedQuery), QUrl::StrictMode);
    } else {
        url.setQuery(QString());
    }
    return url;
}

} // namespace tolvik
