// How the application starts the core: its one runtime, then the app-wide
// store and the recovery folder. Tests script them with fakes of the core's
// objects.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quillet::api {
class FfiRecoveryProtocol;
class FfiRuntimeProtocol;
class FfiStoreProtocol;
} // namespace quillet::api

namespace quillet::app {

class CoreStarter {
public:
    virtual ~CoreStarter() = default;

    // How the core's library differs from the one this program was built
    // against (the client's words); none when it matches, as fakes do.
    virtual std::optional<std::string> mismatch() { return std::nullopt; }

    // Throws the core's error when the runtime cannot start.
    virtual std::shared_ptr<api::FfiRuntimeProtocol> startRuntime() = 0;
    // The app-wide store at its default place; throws the core's error.
    virtual std::shared_ptr<api::FfiStoreProtocol> openStore() = 0;
    // The recovery buffers' folder at its default place; throws the core's
    // error.
    virtual std::shared_ptr<api::FfiRecoveryProtocol> openRecovery() = 0;

protected:
    CoreStarter() = default;
    CoreStarter(const CoreStarter&) = default;
    CoreStarter& operator=(const CoreStarter&) = default;
};

// The core itself, through the client.
class ClientCoreStarter final : public CoreStarter {
public:
    std::optional<std::string> mismatch() override;
    std::shared_ptr<api::FfiRuntimeProtocol> startRuntime() override;
    std::shared_ptr<api::FfiStoreProtocol> openStore() override;
    std::shared_ptr<api::FfiRecoveryProtocol> openRecovery() override;
};

} // namespace quillet::app
