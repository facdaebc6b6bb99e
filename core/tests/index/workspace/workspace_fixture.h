// Temporary workspaces for the discovery and file tree tests: a canonical
// folder with helpers to create files, folders and links, `git init`, and a
// private HOME so the user's own Git settings never leak into a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quillet::index::workspace::testing {

namespace fs = std::filesystem;

class TempWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillet-ws-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = fs::canonical(pattern);
        home_ = base_ / "home";
        root_ = base_ / "ws";
        fs::create_directories(home_);
        fs::create_directories(root_);
        save_env("HOME", saved_home_);
        save_env("XDG_CONFIG_HOME", saved_xdg_);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        restore_env("HOME", saved_home_);
        restore_env("XDG_CONFIG_HOME", saved_xdg_);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // Writes `text` to `rel` below the workspace, creating folders.
    fs::path file(const std::string& rel, const std::string& text = "x") {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir(const std::string& rel) {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    void git_init(const fs::path& where) {
        std::string cmd = "git init -q '" + where.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void global_excludes(const std::string& text) {
        fs::create_directories(home_ / ".config/git");
        std::ofstream(home_ / ".config/git/ignore") << text;
    }

    fs::path base_;
    fs::path home_;
    fs::path root_;

private:
    static void save_env(const char* name, std::optional<std::string>& slot) {
        const char* v = std::getenv(name);
        slot = v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore_env(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_xdg_;
};

} // namespace quillet::index::workspace::testing
