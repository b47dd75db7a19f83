// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line: `zelminor --download superclix|adcell|awin [--from
// YYYY-MM-DD] [--to YYYY-MM-DD | --days N] [--export FILE] [--notify]
// [--quiet]` runs the window's report routine (run/ReportRun.h) without a
// window, with the network's stored account; `--changes NETWORK` opens the
// window on "Änderungen" (app/WindowProgram.h), and so does the desktop's
// D-Bus activation with `--dbus-service`. Exit codes: 0 done, 1 the download
// or a later step failed, 2 usage or no account, 3 another download of the
// network runs, 4 the report was stored but the history could not be.
//
// Layer app/, the highest: the program's start (main.cpp), this command
// line, the desktop notice and the window's D-Bus activation
// (WindowProgram.h); Qt Core and DBus. It uses ui/, run/ and every layer
// below.
#include <QStringList>

#include <filesystem>
#include <functional>

#include "app/WindowProgram.h"
#include "history/merge/Merge.h"
#include "report/ReportSettings.h"

class QGuiApplication;

namespace zelminor {

enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2, kBusy = 3, kNoHistory = 4 };

struct CommandLineSurroundings {
    std::filesystem::path appDir;     // the data folder, as the window finds it
    std::filesystem::path keyFolder;  // the password key's folder
    ReportSettings settings = ReportSettings::builtIn();
    // Runs the window's program for --changes and --dbus-service; its exit code.
    std::function<int(WindowRequest, const NetworkInfo*)> openWindow{};
    // An installed program: a click on its notice starts or raises it through
    // the desktop (a portable copy has no desktop entry to be started by).
    bool desktopActivatable = true;
};

// Runs the arguments after the program's name; prints to stdout and stderr.
int runCommandLine(const QStringList& arguments, const CommandLineSurroundings& surroundings);

// The notice after a run with changes, counts grouped in thousands whatever
// the locale: "Superclix: 1.000 neue Provisionen (12,50 €), 2 freigegeben, 1 storniert".
QString changesNoticeText(const NetworkInfo& network, const ChangeCounts& counts);

// True when the arguments ask for the command line rather than the window.
bool wantsCommandLine(int argc, char** argv);

// Where neither X11 nor Wayland is there, Qt draws offscreen: the command
// line needs no display (the grid font still measures the columns).
void chooseOffscreenWithoutDisplay();

// Without XDG_RUNTIME_DIR (cron, `env -i`) Qt warns on stderr and takes a
// folder of its own, which is all the command line needs: that warning alone
// is dropped, so that a quiet run says nothing. Before the application object.
void dropMissingRuntimeDirWarning();

}  // namespace zelminor
