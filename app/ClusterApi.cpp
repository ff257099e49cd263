/*
 * Recognises an expired watch by rethrowing the captured exception and matching its type; a null
 * pointer counts as not expired.
 */
#include "app/ClusterApi.h"

#include "kube/client/ClientError.h"

namespace tolvik {

bool ClusterApi::isExpired(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const WatchExpiredError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tolvik
