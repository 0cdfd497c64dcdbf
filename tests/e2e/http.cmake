# The HTTP server with a stand-in session (an echo over the WebSocket codec), driven by
# raw sockets (http_tests), curl and the Node WebSocket client.
add_executable(http_echo_server ${PROJECT_SOURCE_DIR}/tests/http/echo_server_main.cpp)
norvex_link_modules(http_echo_server http)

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
