#!/usr/bin/env bash
# Fails when a file of the program's folders includes a header from outside
# the program (POSIX, sim/, kit/, tools/, third-party libraries), or when an
# include runs back up the house: core/ stands on nothing of the program but
# edition/, and the parts never include driver/, which calls them.
set -euo pipefail
root=${1:?source directory}
cd "$root"
status=0
std_headers='^(algorithm|array|bit|cstddef|cstdint|cstring|cstdio|cstdlib|climits|functional|initializer_list|iterator|limits|memory|new|numeric|optional|span|string|string_view|tuple|type_traits|utility|vector|cassert)$'
for folder in core driver service image programmer platform edition; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
    if [[ $line == *'#include "'* ]]; then
      case $header in
        core/*|driver/*|service/*|image/*|programmer/*|platform/*|edition/*) ;;
        *) echo "$file: includes \"$header\" from outside the program"; status=1; continue ;;
      esac
      case $folder in
        core|edition)
          case $header in core/*|edition/*) ;; *) echo "$file: the ground includes \"$header\" from above it"; status=1 ;; esac ;;
        service|image|programmer|platform)
          case $header in driver/*) echo "$file: a part includes \"$header\" from the top"; status=1 ;; esac ;;
      esac
    elif ! [[ $header =~ $std_headers ]]; then
      echo "$file: includes <$header>, which is not a standard header the program allows"; status=1
    fi
  done < <(grep -R -n -E '^[[:space:]]*#[[:space:]]*include' --include='*.hpp' --include='*.cpp' "$folder" || true)
done
exit $status
