// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a screen reader learns of a tab bar. Qt's own description calls the
// current page tab focused whether or not the tab bar has the focus, so a
// reader announces the tab again while the user types into a field below it.

namespace zelminor {

// Makes every QTabBar of the program described by the class below; once is
// enough, later calls do nothing.
void describeTabBarsForScreenReaders();

}  // namespace zelminor
