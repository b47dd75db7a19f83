// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points HOME and XDG_CONFIG_HOME into a temporary folder for one test, so
// that no test ever touches the real user's configuration.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {

class PrivateHomeTest : public ::testing::Test {
protected:
    PrivateHomeTest() {
        home.set((tmp / "home").string());
        xdg.set((tmp / "config").string());
    }
    TempDir tmp;
    ScopedEnv home{"HOME"};
    ScopedEnv xdg{"XDG_CONFIG_HOME"};
};

// Runs check as a user without special rights: in this process when the
// tests don't run as root, else in a child process switched to "nobody"
// (root reads every file, so permission errors need another user). Nothing
// when there is no such user or the switch fails.
inline std::optional<bool> asUnprivilegedUser(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        bool ok = false;
        try {
            ok = check();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

}  // namespace zelminor::test
