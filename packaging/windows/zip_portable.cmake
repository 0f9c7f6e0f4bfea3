# Run by CPack for the zip, after the files are staged: adds the portable marker beside
# the programs (the installer has none, so an installed copy keeps its settings in the
# user's profile).
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/portable.txt"
     "${CPACK_TEMPORARY_DIRECTORY}/portable.txt" ONLY_IF_DIFFERENT)
