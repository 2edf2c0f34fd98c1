# The shipped shared library: libtornikel.so on Linux, TORNIKEL.dll with MinGW-w64 i686.
if(WIN32)
  # The ten pictures are drawn at build time into the build directory; tornikel.rc names them.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(TK_BITMAP_DIR ${PROJECT_BINARY_DIR}/res)
  set(TK_BITMAPS)
  foreach(name GC1BMP GC2BMP GC3BMP GC4BMP GP1BMP GP2BMP GP3BMP GP4BMP DB1BMP DB2BMP)
    list(APPEND TK_BITMAPS ${TK_BITMAP_DIR}/${name}.bmp)
  endforeach()
  add_custom_command(
    OUTPUT ${TK_BITMAPS}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/res/make_bitmaps.py ${TK_BITMAP_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/make_bitmaps.py
    COMMENT "Drawing the PIN-pad bitmaps"
    VERBATIM)
  add_custom_target(tornikel_bitmaps DEPENDS ${TK_BITMAPS})

  set(TK_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/tornikel.def)
  set(TK_RC_FILE ${PROJECT_SOURCE_DIR}/res/tornikel.rc)
  # The version resource takes its numbers from the header's TK_VERSION_* macros.
  set_source_files_properties(${TK_RC_FILE} PROPERTIES
    INCLUDE_DIRECTORIES "${TK_BITMAP_DIR};${PROJECT_SOURCE_DIR}/include"
    OBJECT_DEPENDS "${TK_BITMAPS}")

  add_library(tornikel SHARED $<TARGET_OBJECTS:tornikel_obj> ${TK_DEF_FILE} ${TK_RC_FILE})
  add_dependencies(tornikel tornikel_bitmaps)
  # TORNIKEL.dll; its MinGW import library is libtornikel.dll.a.
  set_target_properties(tornikel PROPERTIES OUTPUT_NAME TORNIKEL PREFIX "" SUFFIX ".dll"
                        ARCHIVE_OUTPUT_NAME tornikel IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
  # --kill-at: the .def names the stdcall symbols (PP_iOpen@0); the DLL exports PP_iOpen.
  # Static runtime: the DLL needs only the system DLLs.
  target_link_options(tornikel PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)

  # The linker's own import library would bind _PP_iOpen, which no stdcall caller asks for.
  # Replace it with one made by dlltool --kill-at from the decorated .def: callers link
  # _PP_iOpen@0 and the loader binds them to the undecorated export. TORNIKEL.lib is the
  # same library in the Microsoft import format when llvm-dlltool is at hand (else a copy),
  # and TORNIKEL.def is shipped beside it for building one with lib /def.
  find_program(TK_DLLTOOL NAMES ${TK_MINGW_PREFIX}-dlltool dlltool REQUIRED)
  find_program(TK_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool)
  set(TK_IMPLIB_COMMANDS
    COMMAND ${TK_DLLTOOL} --kill-at -m i386 -d ${TK_DEF_FILE} -D TORNIKEL.dll
            -l $<TARGET_LINKER_FILE:tornikel>
    COMMAND ${CMAKE_COMMAND} -E copy ${TK_DEF_FILE} $<TARGET_FILE_DIR:tornikel>/TORNIKEL.def)
  if(TK_LLVM_DLLTOOL)
    list(APPEND TK_IMPLIB_COMMANDS
      COMMAND ${TK_LLVM_DLLTOOL} -m i386 -k -d ${TK_DEF_FILE} -D TORNIKEL.dll
              -l $<TARGET_FILE_DIR:tornikel>/TORNIKEL.lib)
  else()
    list(APPEND TK_IMPLIB_COMMANDS
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:tornikel>
              $<TARGET_FILE_DIR:tornikel>/TORNIKEL.lib)
  endif()
  add_custom_command(TARGET tornikel POST_BUILD ${TK_IMPLIB_COMMANDS}
                     COMMENT "Import libraries of TORNIKEL.dll" VERBATIM)
else()
  add_library(tornikel SHARED $<TARGET_OBJECTS:tornikel_obj>)
  target_link_libraries(tornikel PRIVATE ${CMAKE_DL_LIBS})
  # libtornikel.so.MAJOR.MINOR.PATCH with the soname libtornikel.so.MAJOR (TK_VERSION_*).
  set_target_properties(tornikel PROPERTIES OUTPUT_NAME tornikel
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
target_include_directories(tornikel PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(tornikel::tornikel ALIAS tornikel)
