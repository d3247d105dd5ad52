# OpenCV's core and image processing of Debian's libopencv-imgproc-dev, which
# ships no CMake or pkg-config files of its own: the target opencv-imgproc.
if(NOT TARGET opencv-imgproc)
  find_path(OPENCV_IMGPROC_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
  add_library(opencv-imgproc INTERFACE IMPORTED GLOBAL)
  target_include_directories(opencv-imgproc SYSTEM INTERFACE ${OPENCV_IMGPROC_INCLUDE})
  target_link_libraries(opencv-imgproc INTERFACE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
endif()
