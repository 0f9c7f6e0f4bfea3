# Two builds of one commit make the same programs: no build folder in the binaries and
# no link time in the PE header (the zip's own timestamps are fixed in build.sh).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
add_link_options(-Wl,--no-insert-timestamp)
