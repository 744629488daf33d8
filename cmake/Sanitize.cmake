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
  # -O1: a sanitized build of the kernels takes half as long as at -O2,
  # and finds the same faults. The samples do not depend on it (no
  # contraction, no fast math).
  add_compile_options(-O1)
endif()
