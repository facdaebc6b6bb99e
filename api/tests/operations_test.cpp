/*
 * Pins the kOperations and kObjects tables to literal expectations: how many methods each object
 * has, which operations are marked as not throwing, how the entries are ordered and how symbol
 * names are spelled. The first test tallies the whole table in one pass, so adding or removing an
 * operation means changing the numbers here too. The second checks the order, and its fixed index
 * depends on the number of free functions. The third looks entries up by object and name.
 */
#include "api/checksums.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace quillet::api {
namespace {

TEST(OperationsTest, EveryOperationOfTheInterfaceOnce) {
    EXPECT_EQ(kContractVersion, 30u);
    std::map<std::string, int> methods;
    int constructors = 0, functions = 0;
    std::set<std::string> non_throwing;
    for (const auto& op : kOperations) {
        switch (op.kind) {
        case OperationKind::method:
            ++methods[std::string(op.object)];
            break;
        case OperationKind::constructor:
            ++constructors;
            break;
        case OperationKind::function:
            ++functions;
            break;
        }
        if (!op.throws) {
            // Free functions have an empty object, so their keys begin with a dot, as in
            // ".fuzzy_rank".
            non_throwing.insert(std::string(op.object) + "." + std::string(op.name));
        }
    }
    const std::map<std::string, int> expected_methods{
        {"FfiDocument", 39}, {"FfiEventQueue", 4}, {"FfiHistory", 8},         {"FfiRecovery", 8},
        {"FfiRuntime", 17},  {"FfiStore", 11},     {"FfiWorkspaceIndex", 21},
    };
    // Compares keys as well as counts, so a method filed under an unexpected object fails even if
    // the total stays the same.
    EXPECT_EQ(methods, expected_methods);
    EXPECT_EQ(constructors, 8);
    EXPECT_EQ(functions, 4);
    const std::set<std::string> expected_non_throwing{
        ".fuzzy_rank",
        ".html_to_markdown",
        ".quillet_core_version",
        ".read_destination",
        "FfiEventQueue.capacity",
        "FfiHistory.root",
        "FfiRecovery.root",
        "FfiRuntime.add_allowed_root",
        "FfiRuntime.emit_file_event",
        "FfiRuntime.event_queue",
        "FfiRuntime.is_watching",
        "FfiRuntime.report_index_progress",
        "FfiRuntime.shutdown",
        "FfiRuntime.update_settings",
        "FfiStore.path",
        "FfiWorkspaceIndex.db_path",
        "FfiWorkspaceIndex.is_indexing",
        "FfiWorkspaceIndex.last_report",
        "FfiWorkspaceIndex.root",
        "FfiWorkspaceIndex.uses_portable_db",
    };
    EXPECT_EQ(non_throwing, expected_non_throwing);
    EXPECT_EQ(kObjects.size(), 7u);
}

TEST(OperationsTest, CheckOrderIsFunctionsThenMethodsByObjectThenConstructors) {
    auto rank = [](OperationKind kind) {
        return kind == OperationKind::function ? 0 : kind == OperationKind::method ? 1 : 2;
    };
    EXPECT_TRUE(std::is_sorted(kOperations.begin(), kOperations.end(),
                               [&](const OperationInfo& a, const OperationInfo& b) {
                                   if (rank(a.kind) != rank(b.kind)) {
                                       return rank(a.kind) < rank(b.kind);
                                   }
                                   // Functions, and likewise constructors, count as equivalent
                                   // among themselves, so their order within the group is left
                                   // free; methods go on to be compared by object, then name.
                                   if (a.kind != OperationKind::method) {
                                       return false;
                                   }
                                   return std::pair(a.object, a.name) < std::pair(b.object, b.name);
                               }));
    EXPECT_EQ(kOperations.front().name, "fuzzy_rank");
    // The four functions take indices 0 to 3, so index 4 is the first method.
    EXPECT_EQ(kOperations[4].object, "FfiDocument");
    EXPECT_EQ(kOperations[4].name, "adopt_form");
    EXPECT_EQ(kOperations.back().object, "FfiStore");
}

TEST(OperationsTest, SymbolNames) {
    auto find = [](std::string_view object, std::string_view name) {
        // The pair must be in the table, because the iterator is dereferenced without a test for
        // end(). The name alone would not do: "root" belongs to three objects.
        return *std::find_if(kOperations.begin(), kOperations.end(), [&](const auto& op) {
            return op.object == object && op.name == name;
        });
    };
    EXPECT_EQ(find("FfiStore", "add_recent").symbol, "quillet_core_fn_method_ffistore_add_recent");
    EXPECT_EQ(find("FfiHistory", "open_default").symbol,
              "quillet_core_fn_constructor_ffihistory_open_default");
    // A free function's symbol has "func" and no object part, where the others carry the object's
    // name in lower case.
    EXPECT_EQ(find("", "fuzzy_rank").symbol, "quillet_core_fn_func_fuzzy_rank");
    EXPECT_EQ(find("FfiStore", "add_recent").checksum_symbol,
              "quillet_core_checksum_method_ffistore_add_recent");
    EXPECT_EQ(find("FfiStore", "add_recent").checksum, checksum::method_ffistore_add_recent);
    EXPECT_EQ(kObjects[0].clone_symbol, "quillet_core_fn_clone_ffidocument");
    EXPECT_EQ(kObjects[0].free_symbol, "quillet_core_fn_free_ffidocument");
}

} // namespace
} // namespace quillet::api
