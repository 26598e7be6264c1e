# Warning flags shared by every target of the project.
add_library(vexlor_warnings INTERFACE)
target_compile_options(vexlor_warnings INTERFACE -Wall -Wextra
                       $<$<BOOL:${VEXLOR_WERROR}>:-Werror>
                       $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
