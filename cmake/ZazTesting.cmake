# zaz_add_test(<folder> <Class> [LIBS ...] [LABELS ...] [ENV ...])
# Builds tests/<folder>/Test<Class>.cpp into test_<folder>_<Class> and registers it with ctest.
function(zaz_add_test folder class)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS;ENV" ${ARGN})
    set(target test_${folder}_${class})
    add_executable(${target} Test${class}.cpp)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE Qt6::Test zaz_testsupport ${ARG_LIBS})
    add_test(NAME ${folder}.${class} COMMAND ${target})
    set_tests_properties(${folder}.${class} PROPERTIES
        LABELS "${folder};${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=zaz.*=true;${ARG_ENV}")
endfunction()
