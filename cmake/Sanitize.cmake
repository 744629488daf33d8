# ONDAVEX_SANITIZE=address,undefined builds every target of the project (the
# libraries, the tool, the desktop program, the tests) with those
# sanitizers. Any report ends the process: a report is a failure, never a
# warning that scrolls by.
set(ONDAVEX_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build, comma-separated (e.g. address,undefined); empty for none")
if(ONDAVEX_SANITIZE)
  add_compile_options(-fsanitize=${ONDAVEX_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ONDAVEX_SANITIZE})
  # The stop tests bring their own sanitizers, ThreadSanitizer among them,
  # which cannot be linked with AddressSanitizer; the plain build runs them.
  set(ONDAVEX_SANITIZER_TESTS OFF)
endif()
