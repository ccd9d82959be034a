# Libraries of the window (pixoria_app): SDL2 with an OpenGL context, Dear ImGui 1.86 from Debian's
# libimgui-dev (a prebuilt libimgui.a that already holds the SDL2 and OpenGL3 backends).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXORIA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(PIXORIA_IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_include_directories(pixoria_app PUBLIC /usr/include/imgui /usr/include/imgui/backends)
target_link_libraries(pixoria_app PUBLIC PkgConfig::PIXORIA_IMGUI PkgConfig::PIXORIA_SDL2
                                         OpenGL::GL ${CMAKE_DL_LIBS})

# File dialogs (src/platform/dialogs.cpp): GTK 3's native file chooser. Compiled into
# pixoria_platform, linked where the window is (pixoria_app), so the core's tests stay free of GTK.
pkg_check_modules(PIXORIA_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_include_directories(pixoria_platform PRIVATE ${PIXORIA_GTK3_INCLUDE_DIRS})
target_link_libraries(pixoria_app PUBLIC PkgConfig::PIXORIA_GTK3)
# The main window's X11 id for the dialogs' parent and the X resources (Xft.dpi) of its display
# (src/platform/desktop.cpp).
pkg_check_modules(PIXORIA_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(pixoria_app PUBLIC PkgConfig::PIXORIA_X11)

# Sound playback (src/platform/sound.cpp) through SDL2 audio, linked where the window is.
target_include_directories(pixoria_platform PRIVATE ${PIXORIA_SDL2_INCLUDE_DIRS})

# Letters and digits in the Unicode sense (the game floppies' proposed names): ICU.
pkg_check_modules(PIXORIA_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(pixoria_app PUBLIC PkgConfig::PIXORIA_ICU)
