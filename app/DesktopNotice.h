// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop notice, handed over and left to the desktop: the program does not
// wait for it to be clicked or closed. A click reaches the installed program
// through the desktop's D-Bus activation of its application id
// (app/WindowProgram.h), so it works after the run has ended: through
// org.gtk.Notifications, which names the action to activate, where the
// desktop offers it, else through org.freedesktop.Notifications with the
// "default" action and the desktop entry. Without a bus or notification
// service nothing happens and nothing is said.
#include <QString>

namespace zelminor {

struct Notice {
    QString id;  // a later notice with this id replaces the earlier one
    QString summary, body;
    QString icon;               // a name from the icon theme
    bool opensProgram = false;  // a click starts or raises the installed program
    // The org.freedesktop.Application action the click activates, with its
    // one string parameter; empty: the program is only activated.
    QString action{}, actionTarget{}, actionLabel{};
};

// True when a notification service took it.
bool showNotice(const Notice& notice);

}  // namespace zelminor
