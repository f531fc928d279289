/*
 * Defines main() for a Qt test, building an IsolatedHome first. The application object and the
 * test object are built after it, so they are destroyed before it. The organisation and
 * application names are set before the test object exists, so any path the test derives from them
 * is built while the isolated home is in place. The two short macros pick QCoreApplication for
 * tests without a display and QGuiApplication for tests that need one.
 */
#pragma once

#include "tests/support/IsolatedHome.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, but the test runs with an isolated home folder that is
// in place before the application object reads any path.
#define ZAZ_TEST_MAIN_IMPL(AppType, TestObject)                                                              \
    int main(int argc, char** argv) {                                                                        \
        zaz::test::IsolatedHome home;                                                                        \
        AppType app(argc, argv);                                                                             \
        app.setOrganizationName(QStringLiteral("ZazizeRU"));                                                 \
        app.setApplicationName(QStringLiteral("ZazizeRU"));                                                  \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define ZAZ_TEST_MAIN(TestObject) ZAZ_TEST_MAIN_IMPL(QCoreApplication, TestObject)
#define ZAZ_TEST_GUI_MAIN(TestObject) ZAZ_TEST_MAIN_IMPL(QGuiApplication, TestObject)
