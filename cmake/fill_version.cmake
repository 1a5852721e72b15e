# Copies IN to OUT with @ZIRPA_VERSION@ replaced by the version in VERSION_FILE (see
# zirpa_version.cmake): the web page's footer. Run at build time, so that the page says the
# version of the build it belongs to.
#   cmake -DIN=FILE -DOUT=FILE -DVERSION_FILE=FILE -P fill_version.cmake
file(STRINGS ${VERSION_FILE} ZIRPA_VERSION LIMIT_COUNT 1)
configure_file(${IN} ${OUT} @ONLY)
