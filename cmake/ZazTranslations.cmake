# `cmake --build build --target ts` gathers every text the desktop program shows (tr() in C++,
# qsTr() in QML) into build/zazizeru.ts, the catalogue a translator starts from. Only this target
# needs lupdate (Debian's qt6-l10n-tools); without it there is no target and nothing else changes.
find_program(ZAZ_LUPDATE NAMES lupdate lupdate-qt6 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
if(ZAZ_LUPDATE)
    add_custom_target(ts
        COMMAND "${ZAZ_LUPDATE}" -I "${CMAKE_SOURCE_DIR}"
                log text theme ui history backend context speech answers engine app
                -ts "${CMAKE_BINARY_DIR}/zazizeru.ts"
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        COMMENT "Gathering the texts to translate into zazizeru.ts"
        VERBATIM)
endif()
