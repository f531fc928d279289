# Every third-party package, found once at the top so that its imported targets are visible in
# every folder: the static libraries' private dependencies are linked by whatever links them.
find_package(Qt6 6.4 REQUIRED COMPONENTS
    Core Gui Network Qml Quick QuickControls2 Concurrent DBus Test QuickTest)
find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus)
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
find_package(benchmark REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(CURL REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
# Tests and benchmarks watch a private X display for the program's panel.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# Global shortcuts on X11 find the keys of a keysym with it.
pkg_check_modules(XCB_KEYSYMS REQUIRED IMPORTED_TARGET xcb-keysyms)
