/*
 * Compares the built library with the tables that define its interface: the set of exported names,
 * the contract version and the checksum of each operation. The expected names come from those
 * tables and the actual ones from running nm on the library file, while checksums are looked up
 * and called in the running process.
 */
#include "api/c_api.h"
#include "api/checksums.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace quillet::library_test {
namespace {

// Every entry point the client may look for, and nothing else.
std::set<std::string> expected_exports() {
    // Three names stand alone; the tables add a clone and a free for each object, and a call and a
    // checksum for each operation.
    std::set<std::string> names{std::string(api::kBufferFromBytesSymbol),
                                std::string(api::kBufferFreeSymbol),
                                std::string(api::kContractVersionSymbol)};
    for (const auto& object : api::kObjects) {
        names.emplace(object.clone_symbol);
        names.emplace(object.free_symbol);
    }
    for (const auto& op : api::kOperations) {
        names.emplace(op.symbol);
        names.emplace(op.checksum_symbol);
    }
    return names;
}

// The defined symbols of the library's dynamic symbol table, as nm lists them.
std::set<std::string> dynamic_symbols(const std::string& library) {
    // The quotes keep a library path with spaces as one argument for the shell.
    const std::string command = "nm -D --defined-only '" + library + "'";
    // `pclose` is the deleter, so the pipe is closed on each way out.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) {
        output.append(chunk, n);
    }
    std::set<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"
        names.insert(line.substr(line.find_last_of(' ') + 1));
    }
    return names;
}

TEST(ExportsTest, TheLibraryExportsExactlyTheEntryPoints) {
    const auto expected = expected_exports();
    // Pins the size too: 3 single names plus 254 in pairs. A name used twice would collapse in the
    // set and lower it.
    EXPECT_EQ(expected.size(), 257u);
    EXPECT_EQ(dynamic_symbols(QUILLET_CORE_LIBRARY), expected);
}

TEST(ExportsTest, ContractVersionAndChecksumsAreTheDefinitionsOwn) {
    EXPECT_EQ(quillet_core_contract_version(), api::kContractVersion);
    // The literal makes a change of the constant fail here.
    EXPECT_EQ(quillet_core_contract_version(), 30u);
    for (const auto& op : api::kOperations) {
        const std::string name(op.checksum_symbol);
        // `dlsym` needs a terminated string, hence the copy in `name`.
        auto* checksum = reinterpret_cast<std::uint16_t (*)()>(::dlsym(RTLD_DEFAULT, name.c_str()));
        ASSERT_NE(checksum, nullptr) << name;
        EXPECT_EQ(checksum(), op.checksum) << name;
        EXPECT_EQ(checksum(), op.checksum) << name << " on a second call";
    }
}

} // namespace
} // namespace quillet::library_test
