// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a screen reader learns of a tab bar. Qt's own description calls the
// current page tab focused whether or not the tab bar has the focus, so a
// reader announces the tab again while the user types into a field below it.

namespace zelminor {

// From now on every QTabBar of the program is described so: its page tabs,
// focused only while the bar has the focus, and its scroll buttons. Once is
// enough; later calls do nothing.
void describeTabBarsForScreenReaders();

}  // namespace zelminor
