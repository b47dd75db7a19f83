// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The value layer: the program's values and the one home of each rule about
// them, so that a new network, currency or status changes one table.
//
// Holds: exact cents and their German text (Cents.h); days, their parsing
// from the report's date forms and their text (Day.h); a network's period
// and its end "until the download day" (Period.h); the status codes and
// their words, for C++ and SQL alike (Status.h); the change kinds, their
// names in the database, their German labels and the one rule that decides
// a transaction's change (ChangeKind.h).
//
// May use: the standard library and nothing else (text/ if it ever must).
// No Qt, no SQLite, no I/O; everything here is a pure function of its
// arguments.
#include "value/Cents.h"
#include "value/ChangeKind.h"
#include "value/Day.h"
#include "value/Period.h"
#include "value/Status.h"
