# quorvane_add_test(NAME SOURCES a.cpp ... LIBS lib ... [ENV VAR=value ...] [TIMEOUT seconds])
# One QtTest executable registered with ctest, on the offscreen platform and a fixed locale.
function(quorvane_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # Where the built programs (plotwick, quorvane-admin) are, for tests that run them.
    target_compile_definitions(${name} PRIVATE QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        QUORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Shanghai;${ARG_ENV}")
endfunction()

# quorvane_add_pg_twin(TEST): runs the registered test TEST once more as TEST_pg, with every
# database of its TestFolder on the server (QUORVANE_TEST_PG_URL); skipped when that is unset.
function(quorvane_add_pg_twin test)
    add_test(NAME ${test}_pg
        COMMAND sh -c "[ -n \"$QUORVANE_TEST_PG_URL\" ] || exit 77; exec \"$0\"" $<TARGET_FILE:${test}>)
    # The same timeout and environment as TEST (registered in this folder), plus the backend.
    get_test_property(${test} TIMEOUT timeout)
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT timeout)
        message(FATAL_ERROR "quorvane_add_pg_twin(${test}): register the twin in the folder of ${test}")
    endif()
    set_tests_properties(${test}_pg PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout}
        ENVIRONMENT "${environment};QUORVANE_TEST_BACKEND=postgresql")
endfunction()
