# The HTTP server with a stand-in session (an echo over the WebSocket codec), driven by
# raw sockets (http_tests), curl and the Node WebSocket client.
add_executable(http_echo_server ${PROJECT_SOURCE_DIR}/tests/http/echo_server_main.cpp)
norvex_link_modules(http_echo_server http base)

if(TARGET http_tests)
  add_dependencies(http_tests http_echo_server)
  target_compile_definitions(http_tests PRIVATE
    HTTP_ECHO_SERVER="$<TARGET_FILE:http_echo_server>"
    EMBEDDED_ASSETS_INPUT="${NORVEX_EMBEDDED_ASSETS_INPUT}")
endif()

add_test(NAME http_static_curl
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/http_static.sh
          $<TARGET_FILE:http_echo_server> ${NORVEX_EMBEDDED_ASSETS_INPUT})
set_tests_properties(http_static_curl PROPERTIES TIMEOUT 120)

add_test(NAME http_websocket_client
  COMMAND ${NORVEX_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/http_websocket.mjs)
set_tests_properties(http_websocket_client PROPERTIES TIMEOUT 120
  ENVIRONMENT "HTTP_ECHO_SERVER=$<TARGET_FILE:http_echo_server>")

add_test(NAME http_main_port_taken
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/http_main_port.sh
          $<TARGET_FILE:norvex-setup> $<TARGET_FILE:http_echo_server>)
set_tests_properties(http_main_port_taken PROPERTIES TIMEOUT 60)

# The asset table generator: deterministic output, table order, content types and
# bytes that decompress to the input files.
add_test(NAME http_asset_generator
  COMMAND ${NORVEX_NODE} --test ${PROJECT_SOURCE_DIR}/src/web/tools/generate-assets.test.mjs)
set_tests_properties(http_asset_generator PROPERTIES TIMEOUT 120)
