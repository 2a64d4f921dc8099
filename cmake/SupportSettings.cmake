# The address the manual's Help section names for questions and problems. A build setting, like
# the update addresses, so that a rebranded build needs no code change. Included after
# ornvesk_editor exists.
set(ORNVESK_SUPPORT_EMAIL "support@tamselworks.com"
    CACHE STRING "Support e-mail address shown in the manual's Help section")

if(NOT "${ORNVESK_SUPPORT_EMAIL}" MATCHES "^[^\"\\\\ @]+@[^\"\\\\ @]+$")
    message(FATAL_ERROR "ORNVESK_SUPPORT_EMAIL must be an e-mail address without quotes, backslashes or spaces (got '${ORNVESK_SUPPORT_EMAIL}')")
endif()

target_compile_definitions(ornvesk_editor PRIVATE "ORNVESK_SUPPORT_EMAIL=\"${ORNVESK_SUPPORT_EMAIL}\"")
