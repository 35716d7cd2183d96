# The program's icon: ui/resources/valdrune.svg rendered once, at build time,
# into a PNG for each of VALDRUNE_ICON_SIZES. The window embeds them (so that
# starting it decodes no SVG), the package installs them as its hicolor
# icons, and the Windows build packs them into the program's .ico.
#
# Gives VALDRUNE_ICON_SVG, VALDRUNE_ICON_PNGS (one per size, in the order of
# the sizes) and the target valdrune_icons that makes them; a target in
# another folder that uses the PNGs depends on that target.
find_program(VALDRUNE_RSVG_CONVERT rsvg-convert)
if(NOT VALDRUNE_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert renders the PNG icons from the SVG; install it (Debian: librsvg2-bin)")
endif()
set(VALDRUNE_ICON_SVG "${PROJECT_SOURCE_DIR}/ui/resources/valdrune.svg")
set(icon_folder "${PROJECT_BINARY_DIR}/icons")
set(VALDRUNE_ICON_PNGS "")
foreach(size IN LISTS VALDRUNE_ICON_SIZES)
    set(png "${icon_folder}/valdrune-${size}.png")
    add_custom_command(
        OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_folder}"
        COMMAND "${VALDRUNE_RSVG_CONVERT}" --width=${size} --height=${size} --keep-aspect-ratio --format=png
                --output "${png}" "${VALDRUNE_ICON_SVG}"
        DEPENDS "${VALDRUNE_ICON_SVG}"
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM
    )
    list(APPEND VALDRUNE_ICON_PNGS "${png}")
endforeach()
add_custom_target(valdrune_icons ALL DEPENDS ${VALDRUNE_ICON_PNGS})
