# The browser runner's service worker, stamped with the version of the page it serves: a digest of the
# page's files, so that each build that changes any of them gets a new worker, which replaces the page's
# offline copy. Run as `cmake -DPAGE_DIR=... -DTEMPLATE=.../sw.js -DFILES=a,b -P web_page_version.cmake`.
set(digests "")
string(REPLACE "," ";" files "${FILES}")
foreach(name ${files})
  file(SHA256 ${PAGE_DIR}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
endforeach()
file(SHA256 ${TEMPLATE} digest)
string(APPEND digests "sw.js ${digest}\n")
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} text)
string(REPLACE "@QM_PAGE_VERSION@" ${version} text "${text}")
file(WRITE ${PAGE_DIR}/sw.js "${text}")
