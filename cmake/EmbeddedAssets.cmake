# Generates the embedded asset table of the web client into the build tree.
# (Filled in with the HTTP server work; until then the table source is empty.)
set(NORVEX_EMBEDDED_ASSETS_SOURCE "")
