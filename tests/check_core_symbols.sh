#!/bin/sh
# Fails when a library of the core's floors defines or references a window, OpenGL or GUI symbol.
#   check_core_symbols.sh LIBRARY...
[ $# -gt 0 ] || { echo "no library to check"; exit 1; }
for lib in "$@"; do
  nm "$lib" >/dev/null || exit 1
  bad=$(nm -C "$lib" 2>/dev/null | grep -E ' (U|T|W|D|B) ' | grep -Ei '(^| )(SDL_|gl[A-Z]|glX|ImGui|gtk_|gdk_)' | head -5)
  if [ -n "$bad" ]; then
    echo "$(basename "$lib") links GUI symbols:"; echo "$bad"; exit 1
  fi
done
echo "pixoria_core's floors are free of SDL, OpenGL and ImGui symbols"
