# One GoogleTest program and its CTest tests, one per case, as every test program of tests/ is
# made: what it is built from and links, what it is told and needs built first, how CTest runs it.
#
# zirkulon_gtest_program(NAME SOURCES file...
#   [BACKEND library]         linked through zirkulon_link_program: the demos' shell on it
#   [LINK library...]         beside GTest::gtest_main, or GTest::gtest with OWN_MAIN
#   [OWN_MAIN]                the program has a main of its own
#   [DEMOS]                   told where zirkulon and zirkulon-trail are, which are built first
#   [DEFINITIONS name=value...] [DEPENDS target...]
#   TIMEOUT seconds [FIXTURE required-fixture] [LABEL label]
#   [TEST_PREFIX prefix] [DISCOVERY_TIMEOUT seconds])
function(zirkulon_gtest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN;DEMOS"
                        "BACKEND;TIMEOUT;FIXTURE;LABEL;TEST_PREFIX;DISCOVERY_TIMEOUT"
                        "SOURCES;LINK;DEFINITIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_TIMEOUT)
    message(FATAL_ERROR "zirkulon_gtest_program(${name}): sources and a timeout, and nothing "
                        "else: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${arg_SOURCES})
  if(arg_BACKEND)
    zirkulon_link_program(${name} ${arg_BACKEND})
  endif()
  set(gtest GTest::gtest_main)
  if(arg_OWN_MAIN)
    set(gtest GTest::gtest)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LINK} ${gtest})
  if(arg_DEMOS)
    list(PREPEND arg_DEFINITIONS ZIRKULON_PLAIN="$<TARGET_FILE:zirkulon>"
                                 ZIRKULON_TRAIL="$<TARGET_FILE:zirkulon-trail>")
    list(PREPEND arg_DEPENDS zirkulon zirkulon-trail)
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()

  set(discovery "")
  if(arg_TEST_PREFIX)
    list(APPEND discovery TEST_PREFIX ${arg_TEST_PREFIX})
  endif()
  if(arg_DISCOVERY_TIMEOUT)
    list(APPEND discovery DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
  endif()
  set(properties "")
  if(arg_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${arg_FIXTURE})
  endif()
  list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  # NOTE: one label: gtest_discover_tests flattens a list of them into its property pairs.
  if(arg_LABEL)
    list(APPEND properties LABELS ${arg_LABEL})
  endif()
  gtest_discover_tests(${name} ${discovery} PROPERTIES ${properties})
endfunction()
