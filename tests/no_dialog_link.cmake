# Fails when PROGRAM names GTK or the dialog addon among the libraries it needs.
execute_process(COMMAND readelf -d ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE dynamic)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "readelf -d ${PROGRAM} gave no NEEDED entries")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[(libgtk|libgdk|liballegro_dialog)[^]]*\\]" linked
    "${dynamic}")
if(linked)
    message(FATAL_ERROR "${PROGRAM} links ${linked}")
endif()
message(STATUS "${PROGRAM}: no GTK or dialog addon among its NEEDED libraries")
