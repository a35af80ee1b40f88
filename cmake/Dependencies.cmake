# Third-party packages, all from Debian. Each is found once here; modules link the
# imported targets they include.
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(Threads REQUIRED)
if(STREV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Tests check generated XML with a conforming parser.
  find_package(pugixml REQUIRED)
endif()
# Image decoders of the image evidence checks.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# RE2's pkg-config file asks for -pthread when compiling, which only defines _REENTRANT with
# this C library; without it every library compiles with the same flags and so shares one
# precompiled header (see StrevModule.cmake). Found once here for every module.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
set_property(TARGET PkgConfig::RE2 PROPERTY INTERFACE_COMPILE_OPTIONS "")
