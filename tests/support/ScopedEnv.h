// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets or clears an environment variable for one test and puts the old value
// back afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zelminor::test {

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { set(value); }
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

// The process's time zone for one test; the C library reads TZ anew only
// when told to.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : tz_(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() {
        tz_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> tz_;
};

}  // namespace zelminor::test
