// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's program, once per session: it owns the application id on the
// session bus and serves org.freedesktop.Application at
// /io/github/ostrivane/Zelminor, which the desktop calls for the menu entry
// (DBusActivatable) and for a click on a notice, starting the program through
// its D-Bus service file when it does not run. A second start hands its
// request to the window that runs and ends.
#include <functional>

#include "report/Network.h"
#include "ui/Unit1.h"

namespace zelminor {

// The action that shows "Änderungen" of a network; its parameter is the
// network's key ("superclix", "adcell").
inline constexpr const char* kChangesAction = "aenderungen";

enum class WindowRequest {
    Show,         // the window as it starts
    ShowChanges,  // on "Änderungen" of a network
    ServeDesktop  // started by the bus: the window waits for the desktop's call
};

struct WindowProgram {
    FormOptions form{};
    // False for a portable copy: its data folder is its own, so it neither
    // takes the installed program's name nor hands requests to it.
    bool onTheBus = true;
    std::function<void(TForm1&)> shown{};  // after each request the window took (a test looks)
};

// Runs until the window is closed; the program's exit code.
int runWindowProgram(WindowProgram program, WindowRequest request, const NetworkInfo* network = nullptr);

}  // namespace zelminor
