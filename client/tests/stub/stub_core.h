// A stand-in for the core library, generated from the same interface
// definition (every entry point exists), for the client's own tests. It
// tracks every buffer it makes and frees, counts references per handle,
// records each operation call and answers it with a scripted outcome.
#pragma once

#include "api/c_api.h"
#include "api/checksums.h"
#include "api/codec.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::client::stub {

// Bytes for a buffer the stub hands out. With nullData the buffer carries
// these bytes' count as its length but a null data pointer.
struct Buffer {
    api::Bytes bytes;
    bool nullData = false;
};

Buffer text(std::string_view text);

// How the next operation call ends.
struct Outcome {
    std::int8_t code = 0;
    std::optional<Buffer> error;  // written to error_buf when set
    std::optional<Buffer> result; // a buffer result; default: a default value
    std::uint64_t direct = 0;     // an integer or boolean result
};

// One argument as the entry point received it.
struct Arg {
    std::uint64_t scalar = 0;        // integers, booleans, handles
    std::optional<api::Bytes> bytes; // a buffer's bytes
};

Outcome returning(Buffer result);
Outcome returning(std::uint64_t direct);
Outcome failing(std::int8_t code);
Outcome failing(std::int8_t code, Buffer error);

struct Call {
    std::string symbol;
    std::uint64_t handle = 0; // the receiver, 0 for constructors and functions
    std::vector<Arg> args;
};

struct State {
    // Load-time check.
    std::uint32_t contractVersion = api::kContractVersion;
    std::string checksumOverrideSymbol; // this checksum entry point answers
    std::uint16_t checksumOverride = 0; // with checksumOverride
    int contractVersionCalls = 0;
    int checksumCalls = 0;

    // Buffers: every one made must be freed exactly once.
    int fromBytesCalls = 0;
    int buffersMade = 0;
    int buffersFreed = 0;
    int emptyFrees = 0;
    int unknownFrees = 0; // a pointer the stub did not make, or freed twice
    std::map<const std::uint8_t*, std::size_t> live;

    // Handles: references held per handle; a handle at 0 is destroyed.
    std::uint64_t nextHandle = 0x1000;
    std::map<std::uint64_t, std::int64_t> refs;
    int clones = 0;
    int frees = 0;
    bool failClone = false;
    bool failFree = false;

    // Operations.
    std::deque<Outcome> script;
    std::vector<Call> calls;
    // clone:<handle>, free:<handle>, from_bytes:<len>, call:<symbol>, in order.
    std::vector<std::string> events;
};

// The stub's state, under its lock. Tests reset it before use.
class Access {
public:
    Access();
    State* operator->() { return &state(); }
    State& operator*() { return state(); }

private:
    static State& state();
    std::unique_lock<std::mutex> lock_;
};

inline Access stub() {
    return Access();
}
void reset();

// A new handle standing for one reference, as a constructor would make it.
std::uint64_t makeHandle();

// --- used by the generated entry points --------------------------------------

CoreBuffer makeBuffer(const Buffer& buffer);
Call beginCall(std::string_view symbol, std::uint64_t receiver);
void addScalar(Call& call, std::uint64_t value);
void addHandle(Call& call, std::uint64_t handle); // takes the reference over
void addBuffer(Call& call, CoreBuffer buffer);    // takes the buffer over
// Ends a call: records it, applies the next scripted outcome to the status.
Outcome finishCall(Call call, CoreCallStatus* status);

template <class T> api::Bytes defaultValueBytes() {
    if constexpr (api::PlainEnumType<T>) {
        return api::encode(static_cast<T>(1));
    } else {
        return api::encode(T{});
    }
}

std::uint64_t stubClone(std::uint64_t handle, CoreCallStatus* status);
void stubFree(std::uint64_t handle, CoreCallStatus* status);
std::uint16_t answerChecksum(std::string_view symbol, std::uint16_t value);

} // namespace quillet::client::stub
