# Where the update check looks for the maker's versions file, and the page the update notice links
# to when a published entry carries no usable https address. Both are build settings so that a
# staging server or a rebranded build needs no code change. Included after ornvesk_engine exists.
set(ORNVESK_VERSIONS_URL "https://www.tamselworks.com/plugin-versions.json"
    CACHE STRING "Address of the versions file the update check fetches (https)")
set(ORNVESK_DOWNLOAD_PAGE_URL "https://www.tamselworks.com/orn-vesk"
    CACHE STRING "Download page the update notice links to when the versions file gives no https address")

foreach(setting ORNVESK_VERSIONS_URL ORNVESK_DOWNLOAD_PAGE_URL)
    if(NOT "${${setting}}" MATCHES "^https://[^\"\\\\ ]+$")
        message(FATAL_ERROR "${setting} must be an https:// address without quotes, backslashes or spaces (got '${${setting}}')")
    endif()
endforeach()

# Only the update checker reads them; as private definitions of the engine they never reach the
# framework library, so changing an address rebuilds the engine's own sources only.
target_compile_definitions(ornvesk_engine PRIVATE
    "ORNVESK_VERSIONS_URL=\"${ORNVESK_VERSIONS_URL}\""
    "ORNVESK_DOWNLOAD_PAGE_URL=\"${ORNVESK_DOWNLOAD_PAGE_URL}\"")
