# NORVEX_SANITIZE: build everything with "address,undefined" (AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first report) or "thread" (ThreadSanitizer).
# Empty, the default, builds without. scripts/test-sanitizers.sh uses both.
set(NORVEX_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

if(NORVEX_SANITIZE)
  set(_sanitize_flags -fsanitize=${NORVEX_SANITIZE} -fno-omit-frame-pointer)
  if(NORVEX_SANITIZE MATCHES "undefined")
    list(APPEND _sanitize_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_sanitize_flags})
  add_link_options(-fsanitize=${NORVEX_SANITIZE})
endif()
