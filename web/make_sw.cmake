# Writes the service worker (SITE/sw.js) from TEMPLATE: the list of the page's files under SITE,
# relative to it, and a hash of their contents, which names the worker's cache.
#   cmake -DSITE=... -DTEMPLATE=... -P make_sw.cmake
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(hashes "")
set(names "\"./\"")
foreach(f IN LISTS files)
  file(SHA256 ${SITE}/${f} h)
  string(APPEND hashes "${f} ${h}\n")
  string(APPEND names ", \"${f}\"")
endforeach()
string(SHA256 ZIRPA_SITE_HASH "${hashes}")
string(SUBSTRING ${ZIRPA_SITE_HASH} 0 16 ZIRPA_SITE_HASH)
set(ZIRPA_SITE_FILES "${names}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
