# velmorrane_embed_folder(TARGET FOLDER DIR FUNCTION ns::name)
#   Adds to TARGET a generated source whose function `ns::name()` returns
#   every file below DIR as a Brotli-compressed EmbeddedFileTable. The files
#   are compressed at build time by the host tool velmorrane-embed.
# velmorrane_embed_icon(TARGET IMAGE FILE.png FUNCTION ns::name)
#   Adds a generated source whose `ns::name()` returns the PNG's RGBA pixels.
function(velmorrane_embed_folder target)
  cmake_parse_arguments(ARG "" "FOLDER;FUNCTION" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_FOLDER}/*")
  add_custom_command(OUTPUT "${out}"
    COMMAND velmorrane-embed folder "${ARG_FOLDER}" "${out}" "${ARG_FUNCTION}"
    DEPENDS velmorrane-embed ${inputs}
    COMMENT "Embedding ${ARG_FOLDER}" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(velmorrane_embed_icon target)
  cmake_parse_arguments(ARG "" "IMAGE;FUNCTION" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/icon_${stem}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND velmorrane-embed icon "${ARG_IMAGE}" "${out}" "${ARG_FUNCTION}"
    DEPENDS velmorrane-embed "${ARG_IMAGE}"
    COMMENT "Embedding ${ARG_IMAGE}" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
