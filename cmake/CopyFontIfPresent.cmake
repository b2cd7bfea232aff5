# Copies the DM Sans font into the resources folder when the set-up script could
# fetch it; without it the editor falls back to its default font.
if(EXISTS "${FONT}")
    file(COPY "${FONT}" DESTINATION "${DEST}")
endif()
