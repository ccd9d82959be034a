# Libraries of pixoria_core beyond {fmt} and nlohmann/json, all from Debian packages (scripts/setup).
find_package(PkgConfig REQUIRED)

# Pictures: every one of these is called from the codec alone (src/core/formats/codec*.cpp).
pkg_check_modules(PIXORIA_PICTURES REQUIRED IMPORTED_TARGET
                  libpng16 libjpeg libgif libwebp libwebpdemux libtiff-4 stb zlib
                  libdeflate)
target_link_libraries(pixoria_formats PRIVATE PkgConfig::PIXORIA_PICTURES)

# Text: FreeType parses and rasterises fonts (text.cpp); fontconfig serves the font resolver
# (fonts.cpp).
find_package(Freetype REQUIRED)
pkg_check_modules(PIXORIA_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(pixoria_engine PRIVATE Freetype::Freetype PkgConfig::PIXORIA_FONTCONFIG)
