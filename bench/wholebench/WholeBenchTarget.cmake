# The whole-program benchmark's executable, shared by bench/wholebench and the
# suite's smoke run (whichever folder comes first defines it).
if(NOT TARGET hxwholebench)
  add_executable(hxwholebench ${CMAKE_SOURCE_DIR}/bench/wholebench/WholeBench.cpp)
  target_link_libraries(hxwholebench PRIVATE hxapp Qt5::Widgets)
  add_dependencies(hxwholebench hxvci-sim)
  set_target_properties(hxwholebench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench/wholebench")
  target_compile_definitions(hxwholebench PRIVATE HX_SIM_PATH="$<TARGET_FILE:hxvci-sim>"
                                                  HX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
