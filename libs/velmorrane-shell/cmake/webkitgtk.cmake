# The WebKitGTK 4.1 + GTK 3 backend and its web-process extension (the
# bridge's page side).
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

# What the two processes of the bridge say to each other, written once.
add_library(velmorrane_bridge_protocol INTERFACE)
target_sources(velmorrane_bridge_protocol INTERFACE src/webkitgtk/bridge_protocol.hpp)
target_link_libraries(velmorrane_bridge_protocol INTERFACE velmorrane_call_bounds)

add_library(velmorrane_shell_window STATIC src/webkitgtk/webkitgtk.cpp src/webkitgtk/gtk_page_hooks.cpp
  src/webkitgtk/gtk_menus.cpp src/webkitgtk/gtk_script_dialog.cpp)
target_link_libraries(velmorrane_shell_window PUBLIC velmorrane_shell PRIVATE velmorrane_bridge_protocol
  PkgConfig::WEBKITGTK)
velmorrane_warnings(velmorrane_shell_window)

add_library(velmorrane-bridge-extension MODULE src/webkitgtk/bridge_extension.cpp)
target_link_libraries(velmorrane-bridge-extension PRIVATE velmorrane_bridge_protocol PkgConfig::WEBKIT_EXTENSION)
set_target_properties(velmorrane-bridge-extension PROPERTIES PREFIX "")
velmorrane_warnings(velmorrane-bridge-extension)

# velmorrane_window_program(TARGET): links the window backend into TARGET and
# puts the bridge extension in "webkit-extensions" beside the program, where
# the backend loads it from.
function(velmorrane_window_program target)
  target_link_libraries(${target} PRIVATE velmorrane_shell_window)
  add_dependencies(${target} velmorrane-bridge-extension)
  # Linked again when the extension changes, so the copy below follows it.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:velmorrane-bridge-extension>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/webkit-extensions"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:velmorrane-bridge-extension>"
            "$<TARGET_FILE_DIR:${target}>/webkit-extensions/")
endfunction()
