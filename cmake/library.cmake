# The shipped shared library.
if(WIN32)
  add_library(tornikel SHARED $<TARGET_OBJECTS:tornikel_obj>
              ${PROJECT_SOURCE_DIR}/src/api/tornikel.def
              ${PROJECT_SOURCE_DIR}/res/tornikel.rc)
  set_target_properties(tornikel PROPERTIES OUTPUT_NAME TORNIKEL PREFIX "" SUFFIX ".dll")
  target_link_options(tornikel PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--enable-stdcall-fixup)
else()
  add_library(tornikel SHARED $<TARGET_OBJECTS:tornikel_obj>)
  target_link_libraries(tornikel PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(tornikel PROPERTIES OUTPUT_NAME tornikel
                        VERSION ${PROJECT_VERSION} SOVERSION 1)
endif()
target_include_directories(tornikel PUBLIC ${PROJECT_SOURCE_DIR}/include)
