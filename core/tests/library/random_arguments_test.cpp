/*
 * Calls the library's entry points for twelve rounds with generated arguments and checks that each
 * call ends in one of three status codes with a matching error buffer. The fixture moves the
 * process into a temporary folder, then opens one object per type and hands it to the argument
 * source. The table of calls asks that source for integers, texts, encoded values and handles, so
 * objects must be kept before the first round. The source holds one reference to each until
 * release_all gives them back.
 */
#include "api/checksums.h"
#include "api/utf8.h"
#include "core/testing/entry_point_calls.h"
#include "library_support.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace quillet::library_test {
namespace {

using Clone = std::uint64_t (*)(std::uint64_t, CoreCallStatus*) noexcept;
using Free = void (*)(std::uint64_t, CoreCallStatus*) noexcept;

// Hands every entry point arguments drawn from a seeded generator: mostly
// malformed bytes, sometimes a value that decodes (whole, cut short or with
// a byte too many), and live objects of the right type as handles. Every
// result and error buffer goes back to the core.
class RandomArguments {
public:
    // The same seed gives the same sequence of draws, so a failing round can be repeated as long
    // as the order of calls stays the same.
    explicit RandomArguments(std::uint64_t seed) : random_(seed) {}

    // Zero, a small number from 0 to 63, the type's largest value and a full random value cut to
    // the width of T are equally likely. This reaches boundary values far more often than plain
    // random numbers would.
    template <class T> T integer() {
        switch (pick(4)) {
        case 0:
            return 0;
        case 1:
            return static_cast<T>(pick(64));
        case 2:
            return std::numeric_limits<T>::max();
        default:
            return static_cast<T>(random_());
        }
    }
    // Three draws in four give 0 or 1; the fourth gives an arbitrary byte, which may be neither.
    std::int8_t boolean() { return static_cast<std::int8_t>(pick(4) == 0 ? random_() : pick(2)); }

    CoreBuffer text() {
        std::string bytes = random_bytes();
        // Relative paths only: they land in the test's own working folder.
        if (!bytes.empty() && bytes.front() == '/') {
            // Only the first byte matters here: "/ab" becomes "xab", while a slash further on
            // stays.
            bytes.front() = 'x';
        }
        return bytes_buffer(bytes);
    }

    // A third of the results are plain random bytes. The rest start from the encoding of a default
    // T, and one in four of those is left whole, so about one result in six is sure to be
    // undamaged.
    template <class T> CoreBuffer value() {
        if (pick(3) == 0) {
            return bytes_buffer(random_bytes());
        }
        const api::Bytes encoded = api::encode(T{});
        std::string bytes(encoded.begin(), encoded.end());
        switch (pick(4)) {
        case 0:
            bytes.push_back(static_cast<char>(random_()));
            break;
        // Cuts the encoding in half, rounding down: 9 bytes become 4, and a single byte becomes
        // none.
        case 1:
            bytes.resize(bytes.size() / 2);
            break;
        case 2:
            // An empty encoding has no byte to replace, and pick(0) would divide by zero.
            if (!bytes.empty()) {
                bytes[pick(bytes.size())] = static_cast<char>(random_());
            }
            break;
        default:
            break;
        }
        return bytes_buffer(bytes);
    }

    // A new reference to the live object of that type.
    std::uint64_t handle(std::string_view object) {
        // Throws std::out_of_range for a type that was not kept beforehand.
        const Live& live = objects_.at(std::string(object));
        Status status;
        return live.clone(live.handle, &status);
    }

    // text() empties the error buffer before it returns, so the destructor of Status does not
    // release the same buffer again.
    void release_buffer(CoreBuffer buffer) {
        Status status;
        quillet_core_buffer_free(buffer, &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
    }
    void release_handle(std::uint64_t handle, Free free) {
        // A zero handle stands for no object and is passed over.
        if (handle != 0) {
            Status status;
            free(handle, &status);
            EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
        }
    }

    // Keeps `handle` as the object every call of that type's methods gets.
    void keep(std::string_view object, std::uint64_t handle) {
        // A fatal assertion leaves only this function: nothing is stored for a zero handle, and
        // the caller carries on.
        ASSERT_NE(handle, 0u) << object;
        // The name must be listed in kObjects, since that entry supplies the names of the clone
        // and free functions.
        const auto info = std::find_if(api::kObjects.begin(), api::kObjects.end(),
                                       [&](const auto& o) { return o.name == object; });
        objects_[std::string(object)] =
            Live{handle, symbol<Clone>(info->clone_symbol), symbol<Free>(info->free_symbol)};
    }
    void release_all() {
        for (auto& [name, live] : objects_) {
            release_handle(live.handle, live.free);
        }
        objects_.clear();
    }

private:
    struct Live {
        std::uint64_t handle = 0;
        Clone clone = nullptr;
        Free free = nullptr;
    };

    // Looks the function up among the symbols already loaded into the process. The name is copied
    // into a string because dlsym needs a terminating zero, which a string_view does not promise.
    template <class F> static F symbol(std::string_view name) {
        return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, std::string(name).c_str()));
    }
    // Gives 0 to n - 1; n must not be zero.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    std::string random_bytes() {
        // Lengths run from 0 to 23, so empty input is drawn too.
        std::string bytes(pick(24), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random_());
        }
        return bytes;
    }

    std::mt19937_64 random_;
    // Owns one reference per entry; the calls under test receive clones, so these handles outlast
    // them.
    std::map<std::string, Live> objects_;
};

class RandomArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the random calls create stays inside the temporary folder:
        // relative paths, the default store, history and recovery folders.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    // Leaves the temporary folder before `dir` is destroyed, so the process is not left standing
    // in it.
    void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }

    // One live object of every type, made through the entry points.
    void open_objects(RandomArguments& args) {
        Status s;
        const auto path = [&](const char* name) { return bytes_buffer((dir / name).string()); };
        const std::uint64_t runtime = quillet_core_fn_constructor_ffiruntime_start(&s);
        args.keep("FfiRuntime", runtime);
        // The method is given a clone, and the original runtime handle stays with `args` for the
        // later calls.
        args.keep("FfiEventQueue", quillet_core_fn_method_ffiruntime_event_queue(
                                       quillet_core_fn_clone_ffiruntime(runtime, &s), &s));
        std::filesystem::create_directory(dir / "workspace");
        args.keep("FfiWorkspaceIndex",
                  quillet_core_fn_method_ffiruntime_open_workspace_index(
                      quillet_core_fn_clone_ffiruntime(runtime, &s), path("workspace"), &s));
        const std::uint64_t store =
            quillet_core_fn_constructor_ffistore_open(path("global.db"), &s);
        args.keep("FfiStore", store);
        args.keep("FfiHistory",
                  quillet_core_fn_constructor_ffihistory_open(
                      quillet_core_fn_clone_ffistore(store, &s), path("history"), &s));
        args.keep("FfiRecovery",
                  quillet_core_fn_constructor_ffirecovery_open(path("recovery"), &s));
        test::write_file(dir / "note.md", "# Title\n\nSome *text* and [[link]].\n");
        args.keep(
            "FfiDocument",
            quillet_core_fn_constructor_ffidocument_open(
                path("note.md"), value_buffer(std::vector<std::string>{dir.path().string()}), &s));
        ASSERT_EQ(s.code, QUILLET_CALL_SUCCESS) << s.text();
    }

    test::TempDir dir;
};

TEST_F(RandomArgumentsTest, EveryEntryPointReportsThroughItsStatusAndNeverFaults) {
    const auto& calls = api::testing::kEntryPointCalls<RandomArguments>;
    // Compares counts only: an operation added without a call in the table shows up here.
    EXPECT_EQ(std::size(calls), api::kOperations.size());
    RandomArguments args(20261214);
    open_objects(args);
    constexpr int kRounds = 12;
    // Counts calls by status code. A code that never came up reads as 0 below, so its expectation
    // fails instead of throwing.
    std::map<int, int> codes;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& entry : calls) {
            // Adds the entry point and the round to any failure reported inside the loop body.
            SCOPED_TRACE(std::string(entry.symbol) + " round " + std::to_string(round));
            Status status;
            entry.call(args, &status);
            ++codes[status.code];
            switch (status.code) {
            case QUILLET_CALL_SUCCESS:
                EXPECT_EQ(status.error_buf.data, nullptr);
                break;
            case QUILLET_CALL_ERROR: {
                // A whole, well-formed FfiError, its texts UTF-8 (the strict decoding checks).
                const std::string bytes = take_bytes(std::exchange(status.error_buf, CoreBuffer{}));
                EXPECT_NO_THROW(
                    (api::decode<api::FfiError, api::CoreStrict>(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))));
                break;
            }
            case QUILLET_CALL_UNEXPECTED:
                EXPECT_FALSE(api::utf8::check(status.text()).has_value());
                break;
            default:
                ADD_FAILURE() << "status code " << int(status.code);
            }
        }
    }
    args.release_all();
    // The calls got past decoding to success and to the operations' own errors.
    EXPECT_GT(codes[QUILLET_CALL_SUCCESS], 0);
    EXPECT_GT(codes[QUILLET_CALL_ERROR], 0);
    EXPECT_GT(codes[QUILLET_CALL_UNEXPECTED], 0);
}

} // namespace
} // namespace quillet::library_test
