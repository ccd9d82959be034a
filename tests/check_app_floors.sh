#!/bin/sh
# Fails when a file of the application includes a header of a higher floor, or when one face of
# the program includes the other: the services (long jobs, Amiga links, the game makers' logic,
# the music work) stand under both faces, the assistant's tools (mcp/) and the person's windows
# (gui/, tracker_ui/), so that neither face can break the other or its services.
#   check_app_floors.sh SOURCE_DIR
cd "${1:-.}" || exit 1
src=src/app
# folder floor face, one a line; the files of src/app itself (state, settings, crash, cli) are
# floor 1, main.cpp is the start-up above everything
floors='jobs 2 -
amiga 2 -
jeux 2 -
music 2 -
mcp 3 tools
gui 3 window
tracker_ui 3 window'
floor_of() { echo "$floors" | awk -v f="$1" '$1 == f { print $2 }'; }
face_of() { echo "$floors" | awk -v f="$1" '$1 == f { print $3 }'; }

for dir in "$src"/*/; do
  name=$(basename "$dir")
  [ -n "$(floor_of "$name")" ] || { echo "src/app/$name: a folder without a floor"; exit 1; }
done

# Every include of an app folder in the files given: "file:line:folder".
app_includes() {
  grep -rHnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/[a-z_]+/' "$@" | sort -t: -k1,1 -k2,2n |
    sed -E 's|^(.*):[^:]*"app/([a-z_]+)/$|\1:\2|'
}

bad=$(
  for file in "$src"/*.cpp "$src"/*.hpp; do
    [ "$(basename "$file")" = main.cpp ] && continue
    app_includes "$file" | while IFS= read -r hit; do
      used=${hit##*:}
      echo "${hit%:*}: floor 1 includes app/$used/ (floor $(floor_of "$used"))"
    done
  done
  for dir in "$src"/*/; do
    name=$(basename "$dir")
    own=$(floor_of "$name")
    face=$(face_of "$name")
    app_includes "$dir" | while IFS= read -r hit; do
      used=${hit##*:}
      [ "$used" = "$name" ] && continue
      level=$(floor_of "$used")
      if [ -z "$level" ] || [ "$level" -gt "$own" ]; then
        echo "${hit%:*}: floor $own includes app/$used/ (floor ${level:-?})"
      elif [ "$level" -eq 3 ] && [ "$(face_of "$used")" != "$face" ]; then
        echo "${hit%:*}: the $face face includes app/$used/ (the $(face_of "$used") face)"
      fi
    done
  done
)
if [ -n "$bad" ]; then
  echo "an application floor includes a floor that is not below it:"; echo "$bad"; exit 1
fi
echo "every application floor includes only itself and the floors below it, and no face the other"
