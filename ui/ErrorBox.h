// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a failed command reaches the user: every handler of the window runs
// behind one guard, which shows the error's message in a modal box and lets
// the program go on with whatever the command had done so far.
#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace zelminor {

// Shows one error: its message as the main text and, where there is one, a
// sentence of advice under it. The window's default is a modal critical box
// with OK; tests put in one that records instead of blocking.
using ErrorPresenter =
    std::function<void(QWidget* parent, const QString& caption, const QString& text, const QString& advice)>;

void showCriticalBox(QWidget* parent, const QString& caption, const QString& text, const QString& advice = {});

// The advice for an error's message (German, may be empty).
using ErrorAdviser = std::function<QString(const std::string& message)>;

// The message with a "." added, unless its last character's code is not
// above that of "." (so ")" and "." get none). Invalid UTF-8 is replaced.
QString errorBoxText(std::string_view utf8Message);

// The executable's file name up to its first ".", first letter as it is,
// every further letter in lower case.
QString errorBoxCaption(const QString& executablePath);

class ErrorGuard {
public:
    ErrorGuard(ErrorPresenter presenter, QString caption, ErrorAdviser adviser = {})
        : presenter_(std::move(presenter)), caption_(std::move(caption)), adviser_(std::move(adviser)) {}

    // Runs the command; whatever it throws is presented, never rethrown.
    // Cancelled is not presented: the user asked the command to stop.
    void run(QWidget* parent, const std::function<void()>& command) const noexcept;

private:
    ErrorPresenter presenter_;
    QString caption_;
    ErrorAdviser adviser_;
};

}  // namespace zelminor
