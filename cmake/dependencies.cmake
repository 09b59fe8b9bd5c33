# Every outside library, found once here so modules only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(spdlog REQUIRED)

find_package(GTest REQUIRED)
if(VANTORIX_BENCH)
  find_package(benchmark REQUIRED)
endif()

# cpp-httplib is a shared library on Debian: its pkg-config flags must be used,
# or the Client class layout disagrees with the compiled library.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(CTEMPLATE REQUIRED IMPORTED_TARGET libctemplate)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# libzip's CMake package names tools Debian ships apart; pkg-config is enough.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# Short aliases the modules link against.
add_library(dep::httplib ALIAS PkgConfig::HTTPLIB)
add_library(dep::ctemplate ALIAS PkgConfig::CTEMPLATE)
add_library(dep::vips ALIAS PkgConfig::VIPS)
add_library(dep::cairo ALIAS PkgConfig::CAIRO)
add_library(dep::freetype ALIAS PkgConfig::FREETYPE)
add_library(dep::gumbo ALIAS PkgConfig::GUMBO)
add_library(dep::pcre2 ALIAS PkgConfig::PCRE2)
add_library(dep::utf8proc ALIAS PkgConfig::UTF8PROC)
add_library(dep::zip ALIAS PkgConfig::LIBZIP)
