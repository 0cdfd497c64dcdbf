# NORVEX_STATIC: the release form. norvex-setup is linked fully statically (glibc,
# libstdc++, Jansson and libcrypto), stripped, with the web client embedded, so that one
# executable runs unchanged on every supported distribution. The tests and benchmarks are
# not part of such a build. scripts/release.sh uses it.
option(NORVEX_STATIC "Build norvex-setup as one static, stripped executable" OFF)

if(NORVEX_STATIC)
  set(PKG_CONFIG_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(norvex_static_executable target)
  if(NORVEX_STATIC)
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections -s)
  endif()
endfunction()
