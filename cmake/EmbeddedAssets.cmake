# Generates the embedded asset table of the web client into the build tree.
#
# When src/web holds the client's Vite project, the client is built into
# ${PROJECT_BINARY_DIR}/web-dist and that output is embedded; otherwise the temporary page
# in src/web/placeholder is. The generator (src/web/tools/generate-assets.mjs) writes
# ${NORVEX_EMBEDDED_ASSETS_SOURCE}, which the http module compiles.
#
# Sets:
#   NORVEX_EMBEDDED_ASSETS_SOURCE  the generated C++ source of the table
#   NORVEX_EMBEDDED_ASSETS_INPUT   the directory whose files are embedded

option(NORVEX_BUILD_WEB_CLIENT "Build and embed the web client when src/web has one" ON)

find_program(NORVEX_NODE node REQUIRED)

set(_web_dir ${PROJECT_SOURCE_DIR}/src/web)
set(_generator ${_web_dir}/tools/generate-assets.mjs)
set(_generated_dir ${PROJECT_BINARY_DIR}/generated)
set(NORVEX_EMBEDDED_ASSETS_SOURCE ${_generated_dir}/embedded_assets_table.cpp)
file(MAKE_DIRECTORY ${_generated_dir})

if(NORVEX_BUILD_WEB_CLIENT AND EXISTS ${_web_dir}/package.json)
  find_program(NORVEX_NPM npm REQUIRED)
  set(NORVEX_EMBEDDED_ASSETS_INPUT ${PROJECT_BINARY_DIR}/web-dist)
  set(_stamp ${_generated_dir}/web-dist.stamp)
  set(_check ${_generated_dir}/check-web-deps.cmake)
  file(WRITE ${_check}
    "if(NOT EXISTS \"${_web_dir}/node_modules\")\n"
    "  message(FATAL_ERROR \"The web client's npm packages are missing (${_web_dir}/node_modules): run scripts/install-deps.sh\")\n"
    "endif()\n")
  file(GLOB_RECURSE _client_sources CONFIGURE_DEPENDS
    ${_web_dir}/src/* ${_web_dir}/public/*)
  file(GLOB _client_files CONFIGURE_DEPENDS
    ${_web_dir}/index.html ${_web_dir}/vite.config.* ${_web_dir}/package.json)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -P ${_check}
    COMMAND ${NORVEX_NPM} run build -- --outDir ${NORVEX_EMBEDDED_ASSETS_INPUT} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    WORKING_DIRECTORY ${_web_dir}
    DEPENDS ${_client_sources} ${_client_files}
    COMMENT "Building the web client"
    VERBATIM)
  set(_inputs ${_stamp})
else()
  set(NORVEX_EMBEDDED_ASSETS_INPUT ${_web_dir}/placeholder)
  file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS ${NORVEX_EMBEDDED_ASSETS_INPUT}/*)
endif()

add_custom_command(
  OUTPUT ${NORVEX_EMBEDDED_ASSETS_SOURCE}
  COMMAND ${NORVEX_NODE} ${_generator} ${NORVEX_EMBEDDED_ASSETS_INPUT} ${NORVEX_EMBEDDED_ASSETS_SOURCE}
  DEPENDS ${_generator} ${_inputs}
  COMMENT "Generating the embedded asset table"
  VERBATIM)
