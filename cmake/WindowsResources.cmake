# Windows resources for one of our programs, from the one template
# WindowsResources.rc.in: the application manifest and the version
# information (the product's display name, the version, `DESCRIPTION` as the
# file's description), and the program icon when `ICON` names an .ico file.
#   valdrune_windows_resources(<target> DESCRIPTION <text> [ICON <file.ico>])
# The resource compiler is enabled here, at file scope, where CMake wants it.
if(WIN32)
    enable_language(RC)
endif()

function(valdrune_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;ICON" "")
    string(REPLACE "." "," VALDRUNE_VERSION_COMMAS "${PROJECT_VERSION}.0")
    set(VALDRUNE_MANIFEST "${PROJECT_SOURCE_DIR}/cmake/valdrune.manifest")
    set(VALDRUNE_RC_PROGRAM "${target}")
    set(VALDRUNE_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(depends "${VALDRUNE_MANIFEST}")
    if(arg_ICON)
        set(VALDRUNE_RC_ICON "1 ICON \"${arg_ICON}\"\n")
        list(APPEND depends "${arg_ICON}")
    else()
        set(VALDRUNE_RC_ICON "")
    endif()
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/WindowsResources.rc.in" "${rc}" @ONLY)
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${depends}")
    target_sources(${target} PRIVATE "${rc}")
endfunction()
