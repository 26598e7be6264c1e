# The API reference: `cmake --build --preset default --target docs` writes it
# to docs/html/ in the build tree. Warnings fail the target (see docs/Doxyfile.in).
find_program(VEXLOR_DOXYGEN doxygen)
if(NOT VEXLOR_DOXYGEN)
  message(STATUS "doxygen not found: no docs target (scripts/install-deps installs it)")
  return()
endif()

set(VEXLOR_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
configure_file(docs/Doxyfile.in ${VEXLOR_DOCS_OUTPUT}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${VEXLOR_DOXYGEN} ${VEXLOR_DOCS_OUTPUT}/Doxyfile
  WORKING_DIRECTORY ${VEXLOR_DOCS_OUTPUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_SOURCE_DIR}/docs/mainpage.md
          ${PROJECT_SOURCE_DIR}/include/vexlor/vexlor.h
  COMMENT "Building the API reference in ${VEXLOR_DOCS_OUTPUT}/html"
  VERBATIM)
