#!/usr/bin/env bash
# Fails when a file of the program's folders includes a header from outside
# the program (POSIX, sim/, kit/, tools/, third-party libraries).
set -euo pipefail
root=${1:?source directory}
cd "$root"
status=0
std_headers='^(algorithm|array|bit|cstddef|cstdint|cstring|cstdio|cstdlib|climits|functional|initializer_list|iterator|limits|memory|new|numeric|optional|span|string|string_view|tuple|type_traits|utility|vector|cassert)$'
for folder in driver service image programmer platform edition; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
    if [[ $line == *'#include "'* ]]; then
      case $header in
        driver/*|service/*|image/*|programmer/*|platform/*|edition/*) ;;
        *) echo "$file: includes \"$header\" from outside the program"; status=1 ;;
      esac
    elif ! [[ $header =~ $std_headers ]]; then
      echo "$file: includes <$header>, which is not a standard header the program allows"; status=1
    fi
  done < <(grep -R -n -E '^[[:space:]]*#[[:space:]]*include' --include='*.hpp' --include='*.cpp' "$folder" || true)
done
exit $status
