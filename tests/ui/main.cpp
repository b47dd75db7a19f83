// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests need one application object for the whole run; without a
// display they draw offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#include "ui/ProgramStart.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(zelminor::programFont());
    return RUN_ALL_TESTS();
}
