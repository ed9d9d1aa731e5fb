# SPDX-License-Identifier: MIT
# The web page's shell, with the crane's icon inline as the page's own
# (a data: address), so that the browser asks the network for no favicon.
set(CRANE_WEB_PAGE_SOURCE ${PROJECT_SOURCE_DIR}/src/interaction/web/page.html)
set(CRANE_ICON_SOURCE ${PROJECT_SOURCE_DIR}/data/crane.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CRANE_ICON_SOURCE})
file(READ ${CRANE_ICON_SOURCE} icon)
# What an address inside a double-quoted attribute cannot hold as it is (a
# space is no character of an address either); the per cent sign first, as
# the others bring it in.
set(unsafe "%" "#" "\"" "<" ">" "\n" " ")
set(escaped "%25" "%23" "%22" "%3C" "%3E" "%0A" "%20")
foreach(character replacement IN ZIP_LISTS unsafe escaped)
    string(REPLACE "${character}" "${replacement}" icon "${icon}")
endforeach()
set(CRANE_PAGE_ICON "data:image/svg+xml,${icon}")
set(CRANE_WEB_PAGE_SHELL ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/web_page/page.html)
configure_file(${CRANE_WEB_PAGE_SOURCE} ${CRANE_WEB_PAGE_SHELL} @ONLY)
# Builds before this one wrote the shell beside the page, where it looked
# like a second page to open.
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/page.html)
