#!/bin/sh
# Fails when a file of a core floor includes a header of a higher floor, or of another folder of
# its own floor: each floor's library links only the floors below it, and an include of a
# header-only part would not break the link, so this check is the wall.
#   check_core_floors.sh SOURCE_DIR
src="${1:-.}/src/core"
# folder floor, one a line
floors='json 1
engine 1
formats 2
retro 2
tracker 2
anim 3
ops 4
document 5
dpcmd 6'
floor_of() { echo "$floors" | awk -v f="$1" '$1 == f { print $2 }'; }

for dir in "$src"/*/; do
  name=$(basename "$dir")
  [ -n "$(floor_of "$name")" ] || { echo "src/core/$name: a folder without a floor"; exit 1; }
done

bad=$(
  for dir in "$src"/*/; do
    name=$(basename "$dir")
    own=$(floor_of "$name")
    grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/[a-z_]+/' "$dir" |
      while IFS= read -r hit; do
        used=$(echo "$hit" | sed -E 's|.*"core/([a-z_]+)/$|\1|')
        [ "$used" = "$name" ] && continue
        level=$(floor_of "$used")
        if [ -z "$level" ] || [ "$level" -ge "$own" ]; then
          echo "${hit%:*}: floor $own includes core/$used/ (floor ${level:-?})"
        fi
      done
  done
)
if [ -n "$bad" ]; then
  echo "a core floor includes a floor that is not below it:"; echo "$bad"; exit 1
fi
echo "every core floor includes only itself and the floors below it"
