# The pxhost command's ends of its channels to pxhost.exe (frame_channel.h,
# encoder_feed.h): a library that the command, its tests and the benchmarks
# link. Included by the launcher's own project and by the root project's
# native builds; the includer gives the pure pxhost parts the channels share
# (served_channel.cpp and the DIB layout) as a library in PX_CHANNEL_PURE_LIBS
# or as sources in PX_CHANNEL_PURE_SOURCES.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
find_package(Threads REQUIRED)
set(px_launcher_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(px_launcher_channels STATIC ${px_launcher_dir}/frame_channel.cpp ${px_launcher_dir}/encoder_feed.cpp
            ${px_launcher_dir}/raw_packet.cpp ${PX_CHANNEL_PURE_SOURCES})
target_include_directories(px_launcher_channels PUBLIC ${px_launcher_dir} ${px_launcher_dir}/../server
                           ${px_launcher_dir}/../pxhost ${px_launcher_dir}/../../framework)
target_link_libraries(px_launcher_channels PUBLIC ${PX_CHANNEL_PURE_LIBS} PkgConfig::LIBAV Threads::Threads)
