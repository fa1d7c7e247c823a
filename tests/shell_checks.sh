# The checks the shell tests share, sourced by each. A check that fails
# prints one "FAIL:" line (with the file it looked in) and counts in
# $failures; the test ends with a status from that count.
failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
contains() {  # contains DESCRIPTION TEXT FILE: FILE holds TEXT, as it is written
  if ! grep -qF -- "$2" "$3"; then echo "FAIL: $1: '$2' not in:"; cat -v "$3"; failures=$((failures + 1)); fi
}
contains_match() {  # contains_match DESCRIPTION PATTERN FILE: a line of FILE matches the basic regular expression
  if ! grep -q -- "$2" "$3"; then echo "FAIL: $1: '$2' not in:"; cat -v "$3"; failures=$((failures + 1)); fi
}
lacks() {  # lacks DESCRIPTION TEXT FILE: FILE does not hold TEXT
  if grep -qF -- "$2" "$3"; then echo "FAIL: $1: '$2' in:"; cat -v "$3"; failures=$((failures + 1)); fi
}
one_line() {  # one_line DESCRIPTION TEXT FILE: FILE holds exactly one line and it holds TEXT
  if [ "$(wc -l <"$3")" != 1 ] || ! grep -qF -- "$2" "$3"; then
    echo "FAIL: $1: expected one line with '$2', got:"; cat -v "$3"; failures=$((failures + 1))
  fi
}
