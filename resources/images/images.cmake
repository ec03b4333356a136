# vq_add_images(target): compiles the interface images into a target under
# ":/images/<name>.svg". Still images are kept in this folder (made by
# generate.py --static); the animation frames are drawn by generate.py at build
# time. On a static library Qt hands the resource objects on to every
# executable that links it, so no Q_INIT_RESOURCE is needed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VQ_IMAGES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vq_add_images target)
  set(_generator ${VQ_IMAGES_DIR}/generate.py)
  set(_names ${VQ_IMAGES_DIR}/NAMES)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_generator} ${_names})

  file(GLOB _stills CONFIGURE_DEPENDS ${VQ_IMAGES_DIR}/*.svg)

  execute_process(COMMAND ${Python3_EXECUTABLE} ${_generator} --list-frames
    OUTPUT_VARIABLE _frame_names RESULT_VARIABLE _listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _listed EQUAL 0)
    message(FATAL_ERROR "resources/images/generate.py --list-frames failed")
  endif()
  string(REPLACE "\n" ";" _frame_names "${_frame_names}")
  set(_frames_dir ${CMAKE_CURRENT_BINARY_DIR}/image_frames)
  set(_frames "")
  foreach(_name IN LISTS _frame_names)
    list(APPEND _frames ${_frames_dir}/${_name}.svg)
  endforeach()
  add_custom_command(OUTPUT ${_frames}
    COMMAND ${Python3_EXECUTABLE} ${_generator} --frames ${_frames_dir}
    DEPENDS ${_generator} ${_names}
    COMMENT "Drawing the animation frames")

  qt_add_resources(${target} vq_images PREFIX /images BASE ${VQ_IMAGES_DIR} FILES ${_stills})
  qt_add_resources(${target} vq_image_frames PREFIX /images BASE ${_frames_dir} FILES ${_frames})
endfunction()
