#pragma once

// A private home for a whole test or benchmark program: HOME and the XDG
// folders (config, data, cache, state, documents) point into a fresh folder
// under the temporary directory, so that nothing the program runs (the
// preferences store, the history database, Qt's standard paths, Chromium's
// profile, the programs it starts) reads or writes the real user's files.
// Made once, before anything reads those variables; removed at the end by
// the process that made it, never by a forked child. A program started by
// one that made it (a death test's or a crash test's child run anew, a
// helper) works in the same home and leaves it to its maker.
//
// The runtime folder (XDG_RUNTIME_DIR) is left alone: it holds no files of
// the user's, and the private sound server and session bus of
// scripts/test-services are found through variables of their own.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class TemporaryHome {
public:
    TemporaryHome() {
        const char* made = std::getenv(kMarker);
        const char* home = std::getenv("HOME");
        std::error_code error;
        if (made && home && std::string(made) == home && std::filesystem::is_directory(made, error)) {
            m_path = made;
            m_owner = -1; // its maker's
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolkaro-home.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("cannot make a temporary home");
            std::abort(); // running on with the real home would touch the user's files
        }
        m_path = pattern;
        set("HOME", m_path);
        set("XDG_CONFIG_HOME", m_path + "/.config");
        set("XDG_DATA_HOME", m_path + "/.local/share");
        set("XDG_CACHE_HOME", m_path + "/.cache");
        set("XDG_STATE_HOME", m_path + "/.local/state");
        set("XDG_DOCUMENTS_DIR", m_path + "/Documents");
        set(kMarker, m_path);
    }
    ~TemporaryHome() {
        if (::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& path() const { return m_path; }

private:
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

    static constexpr const char* kMarker = "TOLKARO_TEMPORARY_HOME";
    pid_t m_owner = ::getpid();
    std::string m_path;
};
