/*
 * Checks the serialised form from three sides: layouts written out by hand, malformed bytes with
 * the failure expected of each policy, and random values written and read back. Hex text becomes
 * bytes in hex(), goes through decode under CoreStrict or ClientLenient, and the value or the
 * thrown failure is compared. The hand-written layouts catch a mistake made alike in writing and
 * reading, which a round trip would let through. The random part draws from one seeded generator,
 * so changing the list of types or the order of draws changes the values that follow.
 */
#include "api/codec.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace quillet::api {
namespace {

// Reads two digits at a time, so "01 0A" gives the bytes 1 and 10. Spaces may stand only between
// pairs: one inside a pair would shift the pairs after it. Text that is not hex makes std::stoi
// throw.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Taking a span lets callers pass the temporary from hex(), which lives until the end of the full
// expression; the decoded value must not refer to it afterwards.
template <class T> T strict(std::span<const std::uint8_t> bytes) {
    return decode<T, CoreStrict>(bytes);
}
template <class T> T lenient(std::span<const std::uint8_t> bytes) {
    return decode<T, ClientLenient>(bytes);
}

// Compares the encoded bytes exactly, then decodes the same bytes under both policies, which must
// agree on well-formed input.
template <class T> void expect_layout(const T& value, std::string_view bytes) {
    SCOPED_TRACE(std::string(bytes));
    EXPECT_EQ(encode(value), hex(bytes));
    EXPECT_EQ(strict<T>(hex(bytes)), value);
    EXPECT_EQ(lenient<T>(hex(bytes)), value);
}

TEST(CodecTest, WorkedExamples) {
    expect_layout(FfiMatchRange{.start = 3, .end = 7}, "00000003 00000007");
    // Tag 01 for present, length 3, then the three letters.
    expect_layout(std::optional<std::string>("abc"), "01 00000003 616263");
    expect_layout(std::optional<std::string>(), "00");
    // The case's tag is 4 and its level takes a single byte; a case without fields, as on the next
    // line, is its tag alone.
    expect_layout(FfiEditCommand{FfiEditCommand::toggleHeading{.level = 2}}, "00000004 02");
    expect_layout(FfiEditCommand{FfiEditCommand::toggleStrong{}}, "00000006");
    expect_layout(FfiError{FfiError::ReadOnly{}}, "00000003");
    expect_layout(FfiError{FfiError::OutOfBounds{.offset = 5, .len = 10}},
                  "00000005 0000000000000005 000000000000000A");
    expect_layout(FfiLinkKind::relative, "00000002");
    expect_layout(std::vector<FfiTagCount>{}, "00000000");
    expect_layout(std::string(), "00000000");
    // One outer element which is itself empty: count 1, then the inner count 0.
    expect_layout(std::vector<std::vector<FfiInlineRun>>{{}}, "00000001 00000000");
    expect_layout(Bytes{}, "00000000");
    // 1.5 has sign 0, exponent field 3FF and the top fraction bit set, hence 3FF8; 42 is 2A.
    expect_layout(FfiSearchCursor{.score = 1.5, .rowid = 42}, "3FF8000000000000 000000000000002A");
    // -0.0 and 0.0 compare equal, so only the byte comparison shows that the sign bit was kept.
    expect_layout(FfiSearchCursor{.score = -0.0, .rowid = -1}, "8000000000000000 FFFFFFFFFFFFFFFF");
    // Each record keeps its own field order.
    expect_layout(FfiCodeFenceContext{.lang = "c", .fenceChar = "`", .indent = 2},
                  "01 00000001 63 00000001 60 02");
    // Tag 5, the fence text with its length, then 00 for the absent lang. The order differs from
    // the record above, where lang comes first.
    expect_layout(FfiBlockKind{FfiBlockKind::codeFence{.fenceChar = "`", .lang = {}}},
                  "00000005 00000001 60 00");
    // An event's tag is followed directly by its record's fields.
    expect_layout(FfiEvent{FfiEvent::indexProgress{
                      .progress = {.done = 1, .total = 2, .current = std::nullopt}}},
                  "00000001 0000000000000001 0000000000000002 00");
    expect_layout(
        FfiEvent{FfiEvent::file{.event = {.path = "a", .kind = FfiFileEventKind::removed}}},
        "00000002 00000001 61 00000003");
    // Text lengths count UTF-8 bytes.
    expect_layout(FfiRecoveryBuffer{.id = "x", .savedAt = 1, .preview = "\xC3\xA9"},
                  "00000001 78 0000000000000001 00000002 C3A9");

    EXPECT_EQ(encode_lone_text("abc"), hex("616263"));
    EXPECT_EQ(decode_lone_text<ClientLenient>(hex("616263")), "abc");
    // An empty buffer is a valid lone text and returns before the policy is asked.
    EXPECT_EQ(decode_lone_text<ClientLenient>({}), "");
}

// One malformed input: a label for the test trace, the bytes, and the whole message expected.
struct StrictFailure {
    const char* what;
    Bytes bytes;
    std::string text;
};

// The message must match in full, since it is the text handed on to the caller. Decoding without a
// throw is reported as a failure, and an exception of another type escapes to the test framework.
template <class T> void expect_strict_failure(const StrictFailure& c) {
    SCOPED_TRACE(c.what);
    try {
        strict<T>(c.bytes);
        ADD_FAILURE() << "decoded";
    } catch (const DecodeFailure& failure) {
        EXPECT_EQ(failure.text(), c.text);
    }
}

TEST(CodecTest, CoreStrictFailureTexts) {
    // The tag needs four bytes and none are there, hence 0 < 4.
    expect_strict_failure<FfiSnapshotReason>(
        {"empty", {}, "not enough bytes remaining in buffer (0 < 4)"});
    expect_strict_failure<FfiSnapshotReason>(
        {"past last case", hex("00000005"), "Invalid FfiSnapshotReason enum value: 5"});
    // Tag 2 decodes well; decode() then finds one byte unread.
    expect_strict_failure<FfiSnapshotReason>({"one byte left over", hex("00000002 00"),
                                              "junk data left in buffer after lifting (count: 1)"});
    expect_strict_failure<FfiEditSettings>(
        {"boolean 2", hex("02 00000001 04 00000001"), "unexpected byte for Boolean"});
    expect_strict_failure<std::optional<FfiSearchCursor>>(
        {"optional tag 2", hex("02"), "unexpected tag byte for Option"});
    // The length 5 is read first, so the message counts only the two bytes behind it.
    expect_strict_failure<FfiFileEvent>({"text runs past the end", hex("00000005 6162"),
                                         "not enough bytes remaining in buffer (2 < 5)"});
    // FFFFFFFF is -1 as a signed count and is refused before any element is read.
    expect_strict_failure<std::vector<std::string>>(
        {"negative count", hex("FFFFFFFF"), "out of range integral type conversion attempted"});
    // Tags start at 1, so 0 is below the range; the next case shows that a tag is read and printed
    // as signed.
    expect_strict_failure<FfiEditCommand>(
        {"tag 0", hex("00000000"), "Invalid FfiEditCommand enum value: 0"});
    expect_strict_failure<FfiEditCommand>(
        {"tag -1", hex("FFFFFFFF"), "Invalid FfiEditCommand enum value: -1"});
    // These tags lie just past the last case, so adding a case to one of these enums means raising
    // the number here.
    expect_strict_failure<FfiSectionPlacement>(
        {"tag 4", hex("00000004"), "Invalid FfiSectionPlacement enum value: 4"});
    expect_strict_failure<FfiLineEnding>(
        {"tag 4", hex("00000004"), "Invalid FfiLineEnding enum value: 4"});
    expect_strict_failure<FfiBulletStyle>(
        {"tag 4", hex("00000004"), "Invalid FfiBulletStyle enum value: 4"});
    expect_strict_failure<FfiFileEventKind>(
        {"tag 5", hex("00000005"), "Invalid FfiFileEventKind enum value: 5"});
    expect_strict_failure<FfiLinkKind>(
        {"tag 3", hex("00000003"), "Invalid FfiLinkKind enum value: 3"});
    expect_strict_failure<FfiDiffLineKind>(
        {"tag 4", hex("00000004"), "Invalid FfiDiffLineKind enum value: 4"});
}

TEST(CodecTest, CoreStrictRefusesNestedTextThatIsNotUtf8) {
    struct Case {
        const char* bytes;
        std::string text;
    };
    // Indexes count from the start of the text, not of the buffer with its length. In 61 E2 82 41
    // the bytes E2 82 are valid so far and 41 breaks them, giving 2 bytes from index 1. In 61 E2
    // 82 the text ends first, so the sequence counts as incomplete and has no length.
    const Case cases[] = {
        {"FF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"6162 80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"C0AF", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong lead
        {"E080 80", "invalid utf-8 sequence of 1 bytes from index 0"},    // overlong
        {"EDA080", "invalid utf-8 sequence of 1 bytes from index 0"},     // surrogate
        {"F4908080", "invalid utf-8 sequence of 1 bytes from index 0"},   // past U+10FFFF
        {"61 E282 41", "invalid utf-8 sequence of 2 bytes from index 1"}, // cut short
        {"F09F98 41", "invalid utf-8 sequence of 3 bytes from index 0"},  // cut short
        {"61 E282", "incomplete utf-8 byte sequence from index 1"},       // ends inside
        {"C3A9 F09F98", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        Bytes text = hex(c.bytes);
        Writer w;
        // The length prefix makes this a nested text, which is checked; a lone text would skip the
        // check.
        w.length(text.size());
        w.raw(text.data(), text.size());
        expect_strict_failure<std::string>({c.bytes, w.take(), c.text});
    }
    // A lone text argument is taken as it is.
    EXPECT_EQ(decode_lone_text<CoreStrict>(hex("FF61")), "\xFF"
                                                         "a");
}

// Compares the kind alone, not the description.
template <class T> void expect_client_failure(std::string_view bytes, FfiInternalError::Kind kind) {
    SCOPED_TRACE(std::string(bytes));
    try {
        lenient<T>(hex(bytes));
        ADD_FAILURE() << "decoded";
    } catch (const FfiInternalError& error) {
        EXPECT_EQ(error.kind(), kind);
    }
}

TEST(CodecTest, ClientLenientFailureKinds) {
    using Kind = FfiInternalError::Kind;
    // The first field takes four bytes and leaves three for the second, which also needs four.
    expect_client_failure<FfiMatchRange>("00000003 000000", Kind::bufferOverflow);
    expect_client_failure<FfiMatchRange>("00000003 00000007 00", Kind::incompleteData);
    expect_client_failure<std::optional<std::string>>("02", Kind::unexpectedOptionalTag);
    // This policy reports a negative count as running past the end, where CoreStrict has a message
    // of its own.
    expect_client_failure<std::vector<std::string>>("FFFFFFFF", Kind::bufferOverflow);
    // Zero, -1 and 10: below the range, negative, and past the last case.
    for (const char* tag : {"00000000", "FFFFFFFF", "0000000A"}) {
        expect_client_failure<FfiBlockKind>(tag, Kind::unexpectedEnumCase);
    }
    expect_client_failure<FfiTokenKind>("0000000D", Kind::unexpectedEnumCase);
    expect_client_failure<FfiLinkResolution>("00000003", Kind::unexpectedEnumCase);
    expect_client_failure<FfiError>("0000000B", Kind::unexpectedEnumCase);
    expect_client_failure<FfiError>("00000000", Kind::unexpectedEnumCase);
}

TEST(CodecTest, ClientLenientReadsWhatTheCoreWouldRefuse) {
    // The last byte, 2, is read as true. The expected value stands in parentheses because the
    // macro would otherwise split it at its commas.
    EXPECT_EQ(lenient<FfiTreeEntry>(hex("00000001 61 00000001 62 02")),
              (FfiTreeEntry{.name = "a", .path = "b", .isDir = true}));
    EXPECT_EQ(lenient<std::string>(hex("00000001 FF")), "\xEF\xBF\xBD");
    // One U+FFFD per maximal ill-formed subpart, and one for a cut-off end.
    EXPECT_EQ(lenient<std::string>(hex("00000006 61 E282 41 F09F")), "a\xEF\xBF\xBD"
                                                                     "A\xEF\xBF\xBD");
    // ED cannot be followed by A0, so it is replaced alone; A0 and 80 cannot start a sequence and
    // are replaced one by one.
    EXPECT_EQ(lenient<std::string>(hex("00000003 EDA080")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_lone_text<ClientLenient>(hex("61FF")), "a\xEF\xBF\xBD");
}

// read() reserves the smaller of the count and the bytes left, so here room for 3 elements rather
// than 2147483647.
TEST(CodecTest, HostileCountDoesNotReserveItsSize) {
    // Two billion elements announced, three bytes present: fails on the data,
    // without trying to allocate for the announced count first.
    expect_client_failure<std::vector<FfiTocItem>>("7FFFFFFF 010203",
                                                   FfiInternalError::Kind::bufferOverflow);
    expect_strict_failure<std::vector<std::uint64_t>>(
        {"huge count", hex("7FFFFFFF 01"), "not enough bytes remaining in buffer (1 < 8)"});
}

// --- a random value of every type, written and read back ---------------------

class RandomValues {
public:
    explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

    // Follows the branches of read() and write(), and their order matters: bool is also integral,
    // and Bytes is also a sequence. depth counts the sequences around a value, not records or
    // optionals.
    template <class T> T make(int depth = 0) {
        if constexpr (std::is_same_v<T, bool>) {
            return pick(2) == 1;
        } else if constexpr (std::is_integral_v<T>) {
            // Draws 64 bits and lets the cast keep the low ones, so one distribution serves every
            // width and sign; the standard distribution does not accept 8-bit types.
            std::uniform_int_distribution<std::int64_t> any(
                std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
            return static_cast<T>(any(rng_));
        } else if constexpr (std::is_same_v<T, double>) {
            // NaN must stay out, as it is unequal to itself and would fail the comparisons. The
            // pick(6) below must match the number of entries.
            const double specials[] = {0.0,
                                       -0.0,
                                       1.5,
                                       -1e300,
                                       std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::denorm_min()};
            return pick(2) ? specials[pick(6)]
                           : std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Each piece is well-formed UTF-8, from one to four bytes long; otherwise the strict
            // read would refuse it and the lenient one would alter it. The NUL piece gives its
            // length because a plain literal would end there.
            static constexpr std::string_view pieces[] = {
                "a",      "Z", " ", "\n", "\"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                {"\0", 1}};
            std::string out;
            for (std::size_t i = pick(6); i > 0; --i) {
                out += pieces[pick(std::size(pieces))];
            }
            return out;
        } else if constexpr (std::is_same_v<T, Bytes>) {
            Bytes out(pick(5));
            for (auto& b : out) {
                b = static_cast<std::uint8_t>(pick(256));
            }
            return out;
        } else if constexpr (IsOptional<T>::value) {
            return pick(2) ? T(make<typename T::value_type>(depth)) : T();
        } else if constexpr (IsSequence<T>::value) {
            T out;
            // Sequences inside three others come out empty, which ends the recursion for types
            // that contain themselves through a sequence.
            for (std::size_t i = depth > 2 ? 0 : pick(4); i > 0; --i) {
                out.push_back(make<typename T::value_type>(depth + 1));
            }
            return out;
        } else if constexpr (PlainEnumType<T>) {
            // Wire tags start at 1: with three cases, pick gives 0 to 2 and the tag is 1 to 3.
            return static_cast<T>(1 + pick(static_cast<std::size_t>(case_count<T>())));
        } else if constexpr (DataEnumType<T>) {
            return make_case<T>(pick(static_cast<std::size_t>(case_count<T>())), depth);
        } else {
            using Fields = std::decay_t<decltype(TypeInfo<T>::fields)>;
            return make_record<T>(depth, std::make_index_sequence<std::tuple_size_v<Fields>>{});
        }
    }

private:
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap round for 0.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    template <class T, std::size_t... I>
    T make_record([[maybe_unused]] int depth, std::index_sequence<I...>) {
        using Fields = std::decay_t<decltype(TypeInfo<T>::fields)>;
        // Braces evaluate left to right, so fields draw from the generator in wire order and a
        // seed repeats its values.
        return T{make<typename std::tuple_element_t<I, Fields>::member_type>(depth)...};
    }

    template <class T, std::size_t I = 0> T make_case(std::size_t index, int depth) {
        if constexpr (I + 1 < std::variant_size_v<typename T::Value>) {
            if (index != I) {
                return make_case<T, I + 1>(index, depth);
            }
        }
        return T{make<std::variant_alternative_t<I, typename T::Value>>(depth)};
    }

    std::mt19937 rng_;
};

template <class T> void round_trip(RandomValues& random) {
    SCOPED_TRACE(std::string(TypeInfo<T>::name));
    for (int i = 0; i < 20; ++i) {
        T value = random.make<T>();
        Bytes bytes = encode(value);
        T from_core = strict<T>(bytes);
        T from_client = lenient<T>(bytes);
        EXPECT_EQ(from_core, value);
        EXPECT_EQ(from_client, value);
        EXPECT_EQ(std::hash<T>{}(from_core), std::hash<T>{}(value));
        // Encoding again catches differences that == does not see, such as a lost sign on zero.
        EXPECT_EQ(encode(from_core), bytes);
        // A record without fields encodes to nothing and has no byte to drop. Elsewhere the last
        // byte is always needed, so both policies must fail without it.
        if (!bytes.empty()) {
            bytes.pop_back();
            EXPECT_THROW(lenient<T>(bytes), FfiInternalError);
            EXPECT_THROW(strict<T>(bytes), DecodeFailure);
        }
    }
}

// The comma fold runs one lambda per type from left to right, so the draws follow the list. Plain
// enums skip the hash and truncation checks of round_trip.
template <class... T> void round_trip_all(RandomValues& random, TypeList<T...>) {
    (
        [&] {
            if constexpr (PlainEnumType<T>) {
                for (int i = 0; i < 20; ++i) {
                    T value = random.make<T>();
                    EXPECT_EQ(strict<T>(encode(value)), value);
                    EXPECT_EQ(lenient<T>(encode(value)), value);
                }
            } else {
                round_trip<T>(random);
            }
        }(),
        ...);
}

TEST(CodecTest, RandomValueOfEveryTypeRoundTrips) {
    // The fixed seed lets a failing run be repeated.
    RandomValues random(20261214);
    round_trip_all(random, AllValueTypes{});
}

} // namespace
} // namespace quillet::api
