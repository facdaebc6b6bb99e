// The core's API objects and their handles. An object counts its own
// references; a handle is the object's address and stands for one of them,
// so cloning a handle returns the same value. The core never checks a handle
// it receives: it must be a reference the caller holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace quillet::ffi {

class ApiObject {
public:
    ApiObject() = default;
    ApiObject(const ApiObject&) = delete;
    ApiObject& operator=(const ApiObject&) = delete;

    void retain() const noexcept {
        // Beyond this count a wrap-around would free a live object.
        if (refs_.fetch_add(1) >= kMaxRefs) {
            std::abort();
        }
    }
    // Drops one reference; the last one destroys the object, on this thread.
    void release() const noexcept {
        if (refs_.fetch_sub(1) == 1) {
            delete this;
        }
    }
    // For tests and diagnostics: the count may change as soon as it is read.
    std::uint64_t ref_count() const noexcept { return refs_.load(); }

protected:
    virtual ~ApiObject() = default;

private:
    static constexpr std::uint64_t kMaxRefs = INT64_MAX;
    mutable std::atomic<std::uint64_t> refs_{1};
};

// One counted reference to an API object of type T.
template <class T> class Ref {
public:
    Ref() = default;
    // Takes over one reference the caller already holds (a new object's first one).
    static Ref adopt(T* object) noexcept { return Ref(object); }

    Ref(const Ref& other) noexcept : object_(other.object_) {
        if (object_ != nullptr) {
            object_->retain();
        }
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr) {
            object_->release();
        }
    }

    T* get() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Gives up the reference without dropping it.
    T* leak() noexcept { return std::exchange(object_, nullptr); }

private:
    explicit Ref(T* object) noexcept : object_(object) {}
    T* object_ = nullptr;
};

template <class T, class... Args> Ref<T> make_ref(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// The reference becomes a handle owned by the caller of an entry point.
// Handles are always taken through T*, never through a base, so the value is
// the same on the way in and out.
template <class T> std::uint64_t into_handle(Ref<T> ref) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ref.leak()));
}

// The reference a handle stands for, taken over by the core.
template <class T> Ref<T> adopt_handle(std::uint64_t handle) noexcept {
    return Ref<T>::adopt(reinterpret_cast<T*>(static_cast<std::uintptr_t>(handle)));
}

// The clone entry point: one more reference, the same handle.
template <class T> std::uint64_t clone_handle(std::uint64_t handle) noexcept {
    reinterpret_cast<const T*>(static_cast<std::uintptr_t>(handle))->retain();
    return handle;
}

// The free entry point: drops the reference the handle stands for.
template <class T> void free_handle(std::uint64_t handle) noexcept {
    adopt_handle<T>(handle);
}

} // namespace quillet::ffi
