/*
 * Recognises an expired watch by its exception's type, not its text.
 */
#include "app/state/ClusterApi.h"

#include "kube/client/ClientError.h"

namespace tolvik {

bool ClusterApi::isExpired(const std::exception_ptr& error) { return holdsError<WatchExpiredError>(error); }

} // namespace tolvik
