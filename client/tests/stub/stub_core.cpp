/*
 * Keeps the stub's state behind one mutex and plays the core's side of each call. An operation
 * starts with beginCall, gathers its arguments through the add functions and ends in finishCall,
 * which records it and takes the next scripted outcome. Buffers go out through allocate and come
 * back through adopt, which match them by address and length in the live map. Both take State by
 * reference because their callers already hold the lock.
 */
#include "stub/stub_core.h"

#include <cstdlib>
#include <cstring>

namespace quillet::client::stub {

// The lock lasts as long as the Access object: to the end of the full expression for stub()->x, to
// the end of the scope for a named one. The mutex is not recursive, so a thread that holds one
// Access must not call stub(), or a function that does, until it is gone.
Access::Access()
    : lock_([]() -> std::mutex& {
          static std::mutex mutex;
          return mutex;
      }()) {}

State& Access::state() {
    static State state;
    return state;
}

void reset() {
    auto s = stub();
    // Buffers still alive belong to the test that made them; forget them.
    *s = State{};
}

Buffer text(std::string_view text) {
    return Buffer{api::Bytes(text.begin(), text.end())};
}

Outcome returning(Buffer result) {
    Outcome outcome;
    outcome.result = std::move(result);
    return outcome;
}

Outcome returning(std::uint64_t direct) {
    Outcome outcome;
    outcome.direct = direct;
    return outcome;
}

Outcome failing(std::int8_t code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

Outcome failing(std::int8_t code, Buffer error) {
    Outcome outcome = failing(code);
    outcome.error = std::move(error);
    return outcome;
}

namespace {

CoreBuffer allocate(State& s, const api::Bytes& bytes) {
    // An empty buffer has no memory and no entry in live, so it needs no release and does not
    // count in buffersMade.
    if (bytes.empty()) {
        return CoreBuffer{};
    }
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    s.live[data] = bytes.size();
    ++s.buffersMade;
    return CoreBuffer{bytes.size(), bytes.size(), data};
}

// Takes a buffer over: its bytes, then its memory freed.
std::optional<api::Bytes> adopt(State& s, CoreBuffer buffer) {
    if (buffer.data == nullptr) {
        return api::Bytes{};
    }
    auto it = s.live.find(buffer.data);
    // A buffer made with 5 bytes is accepted back only with length 5 and only once. Otherwise it
    // is counted and its memory left alone.
    if (it == s.live.end() || it->second != buffer.len) {
        ++s.unknownFrees;
        return std::nullopt;
    }
    api::Bytes bytes(buffer.data, buffer.data + buffer.len);
    s.live.erase(it);
    std::free(buffer.data);
    ++s.buffersFreed;
    return bytes;
}

} // namespace

CoreBuffer makeBuffer(const Buffer& buffer) {
    auto s = stub();
    // Such a buffer, say length 3 with a null pointer, never enters live, so the check for
    // unreleased buffers ignores it.
    if (buffer.nullData) {
        return CoreBuffer{buffer.bytes.size(), buffer.bytes.size(), nullptr};
    }
    return allocate(*s, buffer.bytes);
}

std::uint64_t makeHandle() {
    auto s = stub();
    std::uint64_t handle = s->nextHandle++;
    s->refs[handle] = 1;
    return handle;
}

Call beginCall(std::string_view symbol, std::uint64_t receiver) {
    Call call{std::string(symbol), receiver, {}};
    if (receiver != 0) {
        auto s = stub();
        // The count is signed and may go below zero, so a call made without a clone shows up as 0
        // where the test expects 1.
        --s->refs[receiver]; // the call's clone, released by the core
    }
    return call;
}

void addScalar(Call& call, std::uint64_t value) {
    call.args.push_back(Arg{value, std::nullopt});
}

void addHandle(Call& call, std::uint64_t handle) {
    auto s = stub();
    --s->refs[handle];
    call.args.push_back(Arg{handle, std::nullopt});
}

void addBuffer(Call& call, CoreBuffer buffer) {
    auto s = stub();
    call.args.push_back(Arg{0, adopt(*s, buffer)});
}

Outcome finishCall(Call call, CoreCallStatus* status) {
    auto s = stub();
    // The symbol is read here because the next line moves the call away.
    s->events.push_back("call:" + call.symbol);
    s->calls.push_back(std::move(call));
    Outcome outcome;
    // With no script left, the default outcome stands: code 0, and the status is not touched.
    if (!s->script.empty()) {
        outcome = std::move(s->script.front());
        s->script.pop_front();
    }
    if (outcome.code != 0) {
        status->code = outcome.code;
        if (outcome.error) {
            status->error_buf =
                outcome.error->nullData
                    ? CoreBuffer{outcome.error->bytes.size(), outcome.error->bytes.size(), nullptr}
                    : allocate(*s, outcome.error->bytes);
        }
    }
    return outcome;
}

std::uint64_t stubClone(std::uint64_t handle, CoreCallStatus* status) {
    auto s = stub();
    // The event is recorded before the failure check, so a refused clone appears in events but not
    // in clones or refs.
    s->events.push_back("clone:" + std::to_string(handle));
    if (s->failClone) {
        status->code = 2;
        return 0;
    }
    ++s->clones;
    ++s->refs[handle];
    return handle;
}

void stubFree(std::uint64_t handle, CoreCallStatus* status) {
    auto s = stub();
    s->events.push_back("free:" + std::to_string(handle));
    if (s->failFree) {
        status->code = 2;
        return;
    }
    ++s->frees;
    // The entry stays in the map at 0, so a test can still read the count of a released handle.
    --s->refs[handle];
}

std::uint16_t answerChecksum(std::string_view symbol, std::uint16_t value) {
    auto s = stub();
    ++s->checksumCalls;
    return symbol == s->checksumOverrideSymbol ? s->checksumOverride : value;
}

} // namespace quillet::client::stub

using namespace quillet::client::stub;

extern "C" {

CoreBuffer quillet_core_buffer_from_bytes(ForeignBytes bytes, CoreCallStatus* status) noexcept {
    auto s = stub();
    ++s->fromBytesCalls;
    s->events.push_back("from_bytes:" + std::to_string(bytes.len));
    // A null pointer is accepted only with length 0, which then yields the empty buffer.
    if (bytes.len < 0 || (bytes.data == nullptr && bytes.len != 0)) {
        status->code = 2;
        return CoreBuffer{};
    }
    return allocate(*s, quillet::api::Bytes(bytes.data, bytes.data + bytes.len));
}

void quillet_core_buffer_free(CoreBuffer buffer, CoreCallStatus* status) noexcept {
    auto s = stub();
    if (buffer.data == nullptr && buffer.len == 0) {
        ++s->emptyFrees;
        return;
    }
    if (!adopt(*s, buffer)) {
        status->code = 2;
    }
}

uint32_t quillet_core_contract_version(void) noexcept {
    auto s = stub();
    ++s->contractVersionCalls;
    return s->contractVersion;
}

} // extern "C"
