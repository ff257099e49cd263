// The API client's channel members: exec, attach, port forwarding and file copy over
// channel sockets (the work is done by ChannelExec and FileCopy).
#include "kube/client/K8sClient.h"

#include "kube/client/ChannelExec.h"
#include "kube/client/FileCopy.h"

namespace tolvik {

namespace {

// Every call opens its sockets afresh: URL, credential and TLS rules come from the client.
ChannelOpener openerOf(K8sClient& client) { return makeChannelOpener(client.channelEndpoint()); }

} // namespace

// The common path of the three socket methods below. The exec and file methods take the opener
// itself instead, so the functions they call decide when to open a socket.
QCoro::Task<std::unique_ptr<ChannelSocket>> K8sClient::openChannelSocket(QString path, std::vector<QueryItem> query) {
    return openerOf(*this)(std::move(path), std::move(query));
}

QCoro::Task<std::unique_ptr<ChannelSocket>> K8sClient::portForwardSocket(QString pod, QString namespaceName, std::int64_t port) {
    // The path helper takes the namespace first, while the methods here take the pod first. Both
    // are QString, so swapped arguments would still compile and address the wrong pod.
    return openChannelSocket(podSubresourcePath(namespaceName, pod, QStringLiteral("portforward")), portForwardQuery(port));
}

QCoro::Task<std::unique_ptr<ChannelSocket>> K8sClient::attachSocket(QString pod, QString namespaceName,
                                                                    std::optional<QString> container, bool tty) {
    // An unset container is handed on unset; no default is chosen here.
    return openChannelSocket(podSubresourcePath(namespaceName, pod, QStringLiteral("attach")), attachQuery(container, tty));
}

QCoro::Task<std::unique_ptr<ChannelSocket>> K8sClient::execInteractiveSocket(QString pod, QString namespaceName,
                                                                             std::optional<QString> container,
                                                                             QStringList command) {
    // The caller owns the socket through the unique_ptr and drives the session itself, unlike
    // execRaw, which takes its input up front and answers with a finished result. The command
    // stays a list of separate arguments.
    return openChannelSocket(podSubresourcePath(namespaceName, pod, QStringLiteral("exec")),
                             execInteractiveQuery(container, command));
}

QCoro::Task<ExecResult> K8sClient::execRaw(QString pod, QString namespaceName, std::optional<QString> container,
                                           QStringList command, std::optional<QByteArray> stdinData) {
    // The tolvik:: qualifier is needed: inside a member function the plain name finds the member
    // execRaw first and hides the free function.
    return tolvik::execRaw(openerOf(*this), std::move(pod), std::move(namespaceName), std::move(container),
                           std::move(command), std::move(stdinData));
}

QCoro::Task<QString> K8sClient::execOnce(QString pod, QString namespaceName, std::optional<QString> container,
                                         QStringList command) {
    // There is no stdin parameter here, and the answer is text; a caller with input to send uses
    // execRaw.
    return tolvik::execOnce(openerOf(*this), std::move(pod), std::move(namespaceName), std::move(container),
                            std::move(command));
}

QCoro::Task<QByteArray> K8sClient::readFile(QString pod, QString namespaceName, std::optional<QString> container,
                                            QString path) {
    // Content travels as QByteArray in both directions, so a binary file is not forced through a
    // text type.
    return tolvik::readFile(openerOf(*this), std::move(pod), std::move(namespaceName), std::move(container), std::move(path));
}

QCoro::Task<void> K8sClient::writeFile(QString pod, QString namespaceName, std::optional<QString> container, QString path,
                                       QByteArray data) {
    // The path and the data are taken by value and moved on, so the caller's own copies stay
    // untouched.
    return tolvik::writeFile(openerOf(*this), std::move(pod), std::move(namespaceName), std::move(container),
                             std::move(path), std::move(data));
}

} // namespace tolvik
