# Configures moc's cache for a tree as the build does (configure_file, @ONLY):
#   cmake -DTEMPLATE=... -DOUT=... -DTREE=... -DSOURCE=... -DSORV_PYTHON3=... -DSORV_REAL_MOC=... -P configure-moc-cache.cmake
set(CMAKE_BINARY_DIR ${TREE})
set(CMAKE_SOURCE_DIR ${SOURCE})
configure_file(${TEMPLATE} ${OUT} @ONLY)
