# quorb_windows_program(TARGET DESCRIPTION ICON_ID): gives a Windows program its
# resources: the application manifest, the version block from project()'s version
# and the icon, an .ico made at build time from packaging/icons (the committed PNGs
# plus small sizes drawn from the SVG, so the taskbar and Explorer get sharp icons).
find_program(QUORB_ICOTOOL icotool REQUIRED)
find_program(QUORB_RSVG_CONVERT rsvg-convert REQUIRED)
set(QUORB_WINDOWS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorb_icon icon_id output)
  set(icons ${CMAKE_SOURCE_DIR}/packaging/icons)
  set(work ${CMAKE_BINARY_DIR}/windows-icons)
  set(small)
  foreach(size 16 24 32)
    list(APPEND small ${work}/${icon_id}-${size}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${QUORB_RSVG_CONVERT} -w 16 -h 16 -o ${work}/${icon_id}-16.png ${icons}/${icon_id}.svg
    COMMAND ${QUORB_RSVG_CONVERT} -w 24 -h 24 -o ${work}/${icon_id}-24.png ${icons}/${icon_id}.svg
    COMMAND ${QUORB_RSVG_CONVERT} -w 32 -h 32 -o ${work}/${icon_id}-32.png ${icons}/${icon_id}.svg
    # 256 px is stored as PNG inside the .ico (-r), as Windows expects for that size.
    COMMAND ${QUORB_ICOTOOL} -c -o ${output} ${small} ${icons}/${icon_id}-48.png
            -r ${icons}/${icon_id}-256.png
    DEPENDS ${icons}/${icon_id}.svg ${icons}/${icon_id}-48.png ${icons}/${icon_id}-256.png
    VERBATIM)
endfunction()

function(quorb_windows_program target description icon_id)
  set(folder ${CMAKE_BINARY_DIR}/windows-resources/${target})
  set(icon ${CMAKE_BINARY_DIR}/windows-icons/${icon_id}.ico)
  get_property(icon_made GLOBAL PROPERTY quorb_icon_${icon_id})
  if(NOT icon_made)
    quorb_icon(${icon_id} ${icon})
    add_custom_target(${icon_id}_ico DEPENDS ${icon})
    set_property(GLOBAL PROPERTY quorb_icon_${icon_id} TRUE)
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix .exe)
  endif()
  set(QUORB_RESOURCE_DESCRIPTION "${description}")
  set(QUORB_RESOURCE_NAME ${output_name})
  set(QUORB_RESOURCE_FILE ${output_name}${suffix})
  set(QUORB_RESOURCE_ICON ${icon})
  set(QUORB_RESOURCE_MANIFEST ${folder}/program.manifest)
  set(QUORB_RESOURCE_ID ${icon_id})
  configure_file(${QUORB_WINDOWS_SOURCE_DIR}/program.manifest.in ${folder}/program.manifest @ONLY)
  configure_file(${QUORB_WINDOWS_SOURCE_DIR}/program.rc.in ${folder}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/program.rc)
  set_source_files_properties(${folder}/program.rc PROPERTIES
                              OBJECT_DEPENDS "${icon};${folder}/program.manifest")
  add_dependencies(${target} ${icon_id}_ico)
endfunction()
