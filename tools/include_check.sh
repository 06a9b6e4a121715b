#!/usr/bin/env bash
# Compares the includes of the programs' code with the table of allowed
# dependencies in docs/ARCHITECTURE.md: a file in src/FOLDER/ may include its own
# folder, common/, platform/ and the folders its row names. Fails on any other
# include, and on a folder under src/ (besides platform/) that has no row.
set -u
root=${1:?usage: include_check.sh REPO}
table="$root/docs/ARCHITECTURE.md"
[ -r "$table" ] || { echo "include_check: no table: $table"; exit 1; }

# Rows look like: | `tree/` | ... | `resident/`, `screen/` |
name="\`[a-z_]*/\`"  # a folder in backticks
declare -A allowed
while IFS= read -r row; do
  folder=$(awk -F'|' '{print $2}' <<<"$row" | grep -o "$name" | head -n 1 | tr -d '`/')
  last=$(awk -F'|' '{print $(NF-1)}' <<<"$row")
  allowed[$folder]=" $(grep -o "$name" <<<"$last" | tr -d '`/' | tr '\n' ' ')"
done < <(grep "^| $name |" "$table")
[ ${#allowed[@]} -gt 0 ] || { echo "include_check: no rows in $table"; exit 1; }

status=0
for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  [ "$folder" = platform ] && continue
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder/ has no row in docs/ARCHITECTURE.md"
    status=1
    continue
  fi
  while IFS= read -r -d '' file; do
    while IFS=: read -r line target; do
      to=${target%%/*}
      [ "$to" = "$target" ] && to=$folder  # a bare name is a header of the same folder
      case " $folder common platform ${allowed[$folder]} " in
        *" $to "*) ;;
        *)
          echo "${file#"$root"/}:$line: includes $target, but src/$folder/ may not use src/$to/"
          status=1
          ;;
      esac
    done < <(grep -n -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" |
      sed -E 's/^([0-9]+):.*"([^"]*)"$/\1:\2/')
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
[ $status -eq 0 ] && echo "every include of src/ follows docs/ARCHITECTURE.md"
exit $status
