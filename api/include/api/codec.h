// The serialised form of every value of the interface, written once over the
// TypeInfo descriptions of api/types.h:
//   integers and f64 (as its bit pattern) big-endian; bool as one byte;
//   text and bytes as a signed 32-bit length and the bytes;
//   optional as a tag byte 0 (absent) or 1 followed by the value;
//   sequence as a signed 32-bit count and the elements;
//   record as its fields in order; enum as a signed 32-bit tag (first case
//   = 1) followed by its case's fields.
//
// Reading takes a policy for malformed input:
//   CoreStrict     (the core decoding arguments) throws DecodeFailure with
//                  the core's texts, refuses booleans other than 0 and 1 and
//                  text that is not UTF-8;
//   ClientLenient  (the client lifting results) throws FfiInternalError,
//                  reads any non-zero boolean as true and replaces
//                  ill-formed UTF-8 with U+FFFD.
#pragma once

#include "api/internal_error.h"
#include "api/types.h"
#include "api/utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet::api {

// --- policies ----------------------------------------------------------------

// A core-side decoding failure; what() is the text that goes after
// "Failed to convert arg '<name>':\n".
class DecodeFailure : public std::exception {
public:
    explicit DecodeFailure(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

struct CoreStrict {
    [[noreturn]] static void not_enough_bytes(std::size_t remaining, std::size_t needed) {
        throw DecodeFailure("not enough bytes remaining in buffer (" + std::to_string(remaining) +
                            " < " + std::to_string(needed) + ")");
    }
    [[noreturn]] static void negative_length(std::int32_t) {
        throw DecodeFailure("out of range integral type conversion attempted");
    }
    static bool boolean(std::uint8_t byte) {
        if (byte > 1) {
            throw DecodeFailure("unexpected byte for Boolean");
        }
        return byte == 1;
    }
    [[noreturn]] static void bad_optional_tag(std::uint8_t) {
        throw DecodeFailure("unexpected tag byte for Option");
    }
    [[noreturn]] static void bad_enum_tag(std::string_view enum_name, std::int32_t tag) {
        throw DecodeFailure("Invalid " + std::string(enum_name) +
                            " enum value: " + std::to_string(tag));
    }
    [[noreturn]] static void left_over(std::size_t count) {
        throw DecodeFailure(
            "junk data left in buffer after lifting (count: " + std::to_string(count) + ")");
    }
    static std::string text(std::string_view bytes) {
        if (auto error = utf8::check(bytes)) {
            throw DecodeFailure(utf8::error_text(*error));
        }
        return std::string(bytes);
    }
    // A text argument alone in its buffer is taken as it is.
    static std::string lone_text(std::string_view bytes) { return std::string(bytes); }
};

struct ClientLenient {
    [[noreturn]] static void not_enough_bytes(std::size_t, std::size_t) {
        throw FfiInternalError(FfiInternalError::Kind::bufferOverflow);
    }
    // The core never writes a negative length; reading one as a length that
    // runs past the end keeps the client's failures to the codec's own kinds.
    [[noreturn]] static void negative_length(std::int32_t) {
        throw FfiInternalError(FfiInternalError::Kind::bufferOverflow);
    }
    static bool boolean(std::uint8_t byte) { return byte != 0; }
    [[noreturn]] static void bad_optional_tag(std::uint8_t) {
        throw FfiInternalError(FfiInternalError::Kind::unexpectedOptionalTag);
    }
    [[noreturn]] static void bad_enum_tag(std::string_view, std::int32_t) {
        throw FfiInternalError(FfiInternalError::Kind::unexpectedEnumCase);
    }
    [[noreturn]] static void left_over(std::size_t) {
        throw FfiInternalError(FfiInternalError::Kind::incompleteData);
    }
    static std::string text(std::string_view bytes) { return utf8::lossy(bytes); }
    static std::string lone_text(std::string_view bytes) { return utf8::lossy(bytes); }
};

// --- reader and writer ---------------------------------------------------------

template <class Policy> class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }

    // The next n bytes, or the policy's failure when fewer remain.
    const std::uint8_t* take(std::size_t n) {
        if (n > remaining()) {
            Policy::not_enough_bytes(remaining(), n);
        }
        const std::uint8_t* at = bytes_.data() + offset_;
        offset_ += n;
        return at;
    }

    template <class Int> Int fixed() {
        static_assert(std::is_integral_v<Int>);
        std::make_unsigned_t<Int> bits;
        std::memcpy(&bits, take(sizeof(Int)), sizeof(Int));
        if constexpr (std::endian::native == std::endian::little && sizeof(Int) > 1) {
            bits = std::byteswap(bits);
        }
        return static_cast<Int>(bits);
    }

    // A length or count: signed 32-bit, never negative.
    std::size_t length() {
        auto n = fixed<std::int32_t>();
        if (n < 0) {
            Policy::negative_length(n);
        }
        return static_cast<std::size_t>(n);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

class Writer {
public:
    Writer() = default;
    explicit Writer(std::size_t reserve) { bytes_.resize(reserve); }

    template <class Int> void fixed(Int value) {
        static_assert(std::is_integral_v<Int>);
        auto bits = static_cast<std::make_unsigned_t<Int>>(value);
        if constexpr (std::endian::native == std::endian::little && sizeof(Int) > 1) {
            bits = std::byteswap(bits);
        }
        raw(&bits, sizeof(Int));
    }

    // A length or count; more than 2^31 - 1 cannot be written and is a fault.
    void length(std::size_t n) {
        if (n > static_cast<std::size_t>(INT32_MAX)) {
            throw std::length_error("value too long for the interface's 32-bit lengths");
        }
        fixed(static_cast<std::int32_t>(n));
    }

    void raw(const void* data, std::size_t n) {
        if (n > bytes_.size() - size_) {
            grow(n);
        }
        if (n > 0) {
            std::memcpy(bytes_.data() + size_, data, n);
            size_ += n;
        }
    }

    std::size_t size() const { return size_; }
    // The bytes written so far; the writer is empty afterwards.
    Bytes take() {
        bytes_.resize(size_);
        size_ = 0;
        return std::move(bytes_);
    }

private:
    [[gnu::noinline]] void grow(std::size_t n) {
        bytes_.resize(std::max(bytes_.size() * 2, size_ + std::max<std::size_t>(n, 64)));
    }

    Bytes bytes_; // written bytes, then spare room up to bytes_.size()
    std::size_t size_ = 0;
};

// Counts what a Writer would write, to size its buffer once.
class SizeCounter {
public:
    template <class Int> void fixed(Int) { size_ += sizeof(Int); }
    void length(std::size_t) { size_ += 4; }
    void raw(const void*, std::size_t n) { size_ += n; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// --- values ------------------------------------------------------------------

// Appends the serialised form of `value` to a Writer (or a SizeCounter).
template <class T, class Sink> void write(Sink& w, const T& value);
template <class T, class Policy> T read(Reader<Policy>& r);

namespace detail {

// Converts to the next value of the reader: lets emplace_back build an
// element in place instead of moving a finished one in.
template <class T, class Policy> struct ReadAs {
    Reader<Policy>& reader;
    operator T() const { return read<T>(reader); }
};

template <class T, class Policy, std::size_t... I>
T read_record([[maybe_unused]] Reader<Policy>& r, std::index_sequence<I...>) {
    using Fields = std::decay_t<decltype(TypeInfo<T>::fields)>;
    // Braced initialisation evaluates the reads left to right: wire order.
    return T{read<typename std::tuple_element_t<I, Fields>::member_type>(r)...};
}

template <class T, class Policy, std::size_t I = 0>
T read_case(Reader<Policy>& r, std::size_t index) {
    using Value = typename T::Value;
    if constexpr (I + 1 < std::variant_size_v<Value>) {
        if (index != I) {
            return read_case<T, Policy, I + 1>(r, index);
        }
    }
    return T{read<std::variant_alternative_t<I, Value>>(r)};
}

} // namespace detail

template <class T, class Sink> void write(Sink& w, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        w.template fixed<std::uint8_t>(value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        w.fixed(value);
    } else if constexpr (std::is_same_v<T, double>) {
        w.fixed(std::bit_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
        w.length(value.size());
        w.raw(value.data(), value.size());
    } else if constexpr (IsOptional<T>::value) {
        w.template fixed<std::uint8_t>(value ? 1 : 0);
        if (value) {
            write(w, *value);
        }
    } else if constexpr (IsSequence<T>::value) {
        w.length(value.size());
        for (const auto& element : value) {
            write(w, element);
        }
    } else if constexpr (PlainEnumType<T>) {
        w.fixed(static_cast<std::int32_t>(value));
    } else if constexpr (DataEnumType<T>) {
        w.fixed(tag_of(value));
        std::visit([&](const auto& alternative) { write(w, alternative); }, value.value);
    } else {
        static_assert(RecordType<T>, "not a type of the interface");
        for_each_field<T>([&](const auto& field) { write(w, value.*(field.member)); });
    }
}

template <class T, class Policy> T read(Reader<Policy>& r) {
    if constexpr (std::is_same_v<T, bool>) {
        return Policy::boolean(r.template fixed<std::uint8_t>());
    } else if constexpr (std::is_integral_v<T>) {
        return r.template fixed<T>();
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(r.template fixed<std::uint64_t>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::size_t n = r.length();
        const auto* at = r.take(n);
        return Policy::text(std::string_view(reinterpret_cast<const char*>(at), n));
    } else if constexpr (std::is_same_v<T, Bytes>) {
        std::size_t n = r.length();
        const auto* at = r.take(n);
        return Bytes(at, at + n);
    } else if constexpr (IsOptional<T>::value) {
        auto tag = r.template fixed<std::uint8_t>();
        if (tag == 0) {
            return T{};
        }
        if (tag != 1) {
            Policy::bad_optional_tag(tag);
        }
        return T{read<typename T::value_type>(r)};
    } else if constexpr (IsSequence<T>::value) {
        std::size_t count = r.length();
        T out;
        // Every element takes at least one byte, which bounds what a
        // malformed count can make us reserve.
        out.reserve(std::min(count, r.remaining()));
        for (std::size_t i = 0; i < count; ++i) {
            out.emplace_back(detail::ReadAs<typename T::value_type, Policy>{r});
        }
        return out;
    } else if constexpr (PlainEnumType<T>) {
        auto tag = r.template fixed<std::int32_t>();
        if (tag < 1 || tag > case_count<T>()) {
            Policy::bad_enum_tag(TypeInfo<T>::name, tag);
        }
        return static_cast<T>(tag);
    } else if constexpr (DataEnumType<T>) {
        auto tag = r.template fixed<std::int32_t>();
        if (tag < 1 || tag > case_count<T>()) {
            Policy::bad_enum_tag(TypeInfo<T>::name, tag);
        }
        return detail::read_case<T>(r, static_cast<std::size_t>(tag - 1));
    } else {
        static_assert(RecordType<T>, "not a type of the interface");
        using Fields = std::decay_t<decltype(TypeInfo<T>::fields)>;
        return detail::read_record<T>(r, std::make_index_sequence<std::tuple_size_v<Fields>>{});
    }
}

// The serialised form of one value.
template <class T> Bytes encode(const T& value) {
    SizeCounter counter;
    write(counter, value);
    Writer w(counter.size());
    write(w, value);
    return w.take();
}

// One value that must fill the whole buffer.
template <class T, class Policy> T decode(std::span<const std::uint8_t> bytes) {
    Reader<Policy> r(bytes);
    T value = read<T>(r);
    if (r.remaining() > 0) {
        Policy::left_over(r.remaining());
    }
    return value;
}

// A text carried alone in a buffer: its bytes, no length.
inline Bytes encode_lone_text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

template <class Policy> std::string decode_lone_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    return Policy::lone_text(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace quillet::api
