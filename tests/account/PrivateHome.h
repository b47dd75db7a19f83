#pragma once
// Points HOME and XDG_CONFIG_HOME into a temporary folder for one test, so
// that no test ever touches the real user's configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace zelminor::test {

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const std::string& value) { ::setenv(name_, value.c_str(), 1); }
    void unset() { ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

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

}  // namespace zelminor::test
