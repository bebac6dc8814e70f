# Libraries both programs link. The Windows cross-build finds static copies
# in its prefix through CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH.
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED)

find_path(VORBIS_INCLUDE_DIR vorbis/vorbisfile.h REQUIRED)
find_library(VORBISFILE_LIBRARY vorbisfile REQUIRED)
find_library(VORBIS_LIBRARY vorbis REQUIRED)
find_library(OGG_LIBRARY ogg REQUIRED)
add_library(Vorbis::vorbisfile INTERFACE IMPORTED)
set_target_properties(Vorbis::vorbisfile PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VORBIS_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${VORBISFILE_LIBRARY};${VORBIS_LIBRARY};${OGG_LIBRARY}")

# The tests encode their music fixtures.
find_library(VORBISENC_LIBRARY vorbisenc REQUIRED)
add_library(Vorbis::vorbisenc INTERFACE IMPORTED)
set_target_properties(Vorbis::vorbisenc PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VORBIS_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${VORBISENC_LIBRARY};${VORBIS_LIBRARY};${OGG_LIBRARY}")
