// Runs one of the Qt Test programs linked into this executable:
//   test_app_<label>_<folder> <name> [Qt Test options]
// runs <name>_test.cpp as its own program would have been run.
#include "QtTestPrograms.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace quillet::app::testing {
namespace {

std::map<std::string, TestMain, std::less<>>& programs() {
    static std::map<std::string, TestMain, std::less<>> registered;
    return registered;
}

} // namespace

bool registerTestProgram(const char* file, TestMain run) {
    std::string_view name(file);
    name.remove_prefix(name.find_last_of('/') + 1);
    constexpr std::string_view suffix = "_test.cpp";
    if (name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
    }
    const bool added = programs().emplace(std::string(name), run).second;
    if (!added) {
        std::fprintf(stderr, "Two test programs are named %.*s\n", static_cast<int>(name.size()),
                     name.data());
        std::abort();
    }
    return added;
}

} // namespace quillet::app::testing

int main(int argc, char* argv[]) {
    using quillet::app::testing::programs;
    const auto found = argc >= 2 ? programs().find(std::string_view(argv[1])) : programs().end();
    if (found == programs().end()) {
        std::fprintf(stderr, "Usage: %s <test> [Qt Test options]\nTests:\n", argv[0]);
        for (const auto& entry : programs()) {
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        }
        return 2;
    }
    // The test runs under its own program name, test_app_<name>, beside this
    // one: the application name (and so any settings or data folder derived
    // from it) stays the test's own when tests run in parallel.
    std::string program(argv[0]);
    program.resize(program.find_last_of('/') + 1);
    program += "test_app_" + found->first;
    argv[1] = program.data();
    return found->second(argc - 1, argv + 1);
}
