// ReplyAbort: the one way to abort a QNetworkReply without stranding the requests that
// share its connection.
//
// Qt 6.4 trap: aborting (or deleting) a reply while the connection it waits for is still
// being set up (TLS with HTTP/2 allowed: one connection opens first, to learn the
// protocol) can leave every other request waiting for that connection unsent for good.
// So an HTTPS reply is aborted only once its connection is up (its handshake ended, its
// request went out, or an answer arrived); until then it runs on and is aborted then. Its
// request may still reach the server, as one aborted late would. A reply that already
// ended, or failed and is about to end (its news already on the way from the network
// thread), is left alone: Qt takes a second error as an internal fault.
//
// Nothing here owns the reply. Who deletes it waits for `finished` (deleteWhenSafe).
//
//   QNetworkReply* reply = manager.get(request);
//   tolvik::watchConnection(reply);   // at once, so no sign of the connection is missed
//   ...
//   tolvik::abortWhenSafe(reply);     // next pass, or once the connection is up
#pragma once

class QNetworkReply;

namespace tolvik {

// Records on the reply each sign that its connection is up. Call it as soon as the reply
// is made; calling it again does nothing.
void watchConnection(QNetworkReply* reply);

// Aborts the reply on the event loop's next pass when that cannot strand others, else once
// its connection is up. Does nothing to a reply that has finished or failed by then.
void abortWhenSafe(QNetworkReply* reply);

// Aborts the reply as abortWhenSafe does and deletes it once it has finished.
void deleteWhenSafe(QNetworkReply* reply);

} // namespace tolvik
