# Assembles one target source for the build: cmake -DKAV5A=path
# -DSOURCE=NAME.ASM -P assemble.cmake, in the source's folder. KAV5A's
# report reads the same for every file that assembles cleanly, so it is
# shown only when it counts an error or a warning or KAV5A fails; an error,
# or a report with no pass in it, fails the build.
execute_process(COMMAND "${KAV5A}" "${SOURCE}" Q
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
string(REGEX MATCHALL "Errors: [0-9]+  Warnings: [0-9]+" counts "${report}")
set(clean TRUE)
if(NOT status EQUAL 0 OR NOT counts)
  set(clean FALSE)
endif()
foreach(count IN LISTS counts)
  if(NOT count STREQUAL "Errors: 0  Warnings: 0")
    set(clean FALSE)
  endif()
endforeach()
if(NOT clean)
  message("${report}")
endif()
string(REGEX MATCH "Errors: [1-9]" errors "${report}")
if(NOT status EQUAL 0 OR errors OR NOT counts)
  message(FATAL_ERROR "KAV5A did not assemble ${SOURCE} cleanly")
endif()
