// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop notice through org.freedesktop.Notifications on the session bus.
// Without a bus or notification service nothing happens and nothing is said.
#include <QString>

#include <functional>

namespace zelminor {

struct Notice {
    QString summary, body;
    QString icon;  // a name from the icon theme
    // Called when the user clicks the notice (its default action); while
    // this is set, the notice is waited for until it is clicked or closed.
    std::function<void()> onClick{};
};

// True when a notification service took it.
bool showNotice(const Notice& notice);

}  // namespace zelminor
