/*
 * Forwards each step of the start to the client's static functions and keeps no state, so an error
 * thrown there reaches the caller unchanged.
 */
#include "app/CoreStarter.h"

#include "client/boundary.h"
#include "client/proxies.h"

namespace quillet::app {

std::optional<std::string> ClientCoreStarter::mismatch() {
    return client::coreMismatch();
}

std::shared_ptr<api::FfiRuntimeProtocol> ClientCoreStarter::startRuntime() {
    return api::FfiRuntime::start();
}

std::shared_ptr<api::FfiStoreProtocol> ClientCoreStarter::openStore() {
    return api::FfiStore::openDefault();
}

std::shared_ptr<api::FfiRecoveryProtocol> ClientCoreStarter::openRecovery() {
    return api::FfiRecovery::openDefault();
}

} // namespace quillet::app
