# The system packages that a fuzz build of the whole peer library links with
# (its web clients, transports, reliable-UDP layer and schemas); included by
# the fuzzers' FuzzProject.cmake files.
find_package(Protobuf 3.21 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system chrono date_time filesystem)
find_package(jsoncpp CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)
