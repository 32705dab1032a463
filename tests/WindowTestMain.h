// The start of a test program of the window, which the window's tests share.
#pragma once

#include <QApplication>
#include <QtTest>

/// The main function of a test program of the window: the window reads its decimal separator from
/// the regional settings, and these tests run where it is a comma, as the designed default "0,5"
/// expects.
template <typename TTest>
int WindowTestMain(int argc, char** argv)
{
    qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication Application(argc, argv);
    TTest Test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&Test, argc, argv);
}
