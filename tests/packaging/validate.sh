#!/bin/sh
# Checks the desktop integration files with Debian's own validators, stricter than their exit
# status: a hint or warning fails too, since software centres and menus act on them.
#   validate.sh desktop FILE
#   validate.sh metainfo FILE
#   validate.sh tree DIR                     (an installed tree: metainfo with its desktop entry)
#   validate.sh man CLI CLI_PAGE [PAGE...]   (roff warnings; CLI_PAGE must name every command
#                                             and option that CLI's --help texts list)
#   validate.sh options PROGRAM PAGE         (PAGE describes every option of PROGRAM --help)
# Exits 77 (skipped) when the validator is not installed.
set -u

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed"; exit 77; }
}

case $1 in
desktop)
  need desktop-file-validate
  out=$(desktop-file-validate "$2" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "FAIL: desktop-file-validate $2"
    exit 1
  fi
  ;;
metainfo | tree)
  need appstreamcli
  if [ "$1" = tree ]; then check=validate-tree; else check=validate; fi
  out=$(appstreamcli $check --no-net "$2" 2>&1)
  rc=$?
  printf '%s\n' "$out"
  # E: error, W: warning, I: info fail; P: (pedantic) does not.
  if [ $rc -ne 0 ] || printf '%s\n' "$out" | grep -q '^[EWI]:'; then
    echo "FAIL: appstreamcli $check $2"
    exit 1
  fi
  ;;
man)
  need man
  cli=$2
  shift 2
  status=0
  for page in "$@"; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      printf '%s\n' "$warnings"
      echo "FAIL: roff warnings in $page"
      status=1
    fi
  done
  # The rendered CLI page, wide enough that no option is broken across lines.
  text=$(MANWIDTH=250 man -E ascii -l "$1" 2>/dev/null | sed 's/.\x08//g')
  commands=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
  if [ -z "$commands" ]; then
    echo "FAIL: no commands found in '$cli --help'"
    exit 1
  fi
  for cmd in $commands; do
    # Each command has its own entry at the left margin of COMMANDS.
    printf '%s\n' "$text" | grep -Eq "^       $cmd( |\$)" || {
      echo "FAIL: $1 has no entry for the command '$cmd'"
      status=1
    }
    for opt in $("$cli" "$cmd" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      [ "$opt" = --help ] && continue
      printf '%s\n' "$text" | grep -q -- "$opt" || {
        echo "FAIL: $1 does not describe '$cmd $opt'"
        status=1
      }
    done
  done
  exit $status
  ;;
options)
  need man
  text=$(MANWIDTH=250 man -E ascii -l "$3" 2>/dev/null | sed 's/.\x08//g')
  status=0
  for opt in $(env -u DISPLAY -u WAYLAND_DISPLAY "$2" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    printf '%s\n' "$text" | grep -q -- "$opt" || {
      echo "FAIL: $3 does not describe '$opt'"
      status=1
    }
  done
  exit $status
  ;;
*)
  echo "usage: validate.sh desktop|metainfo|tree|man|options ..." >&2
  exit 2
  ;;
esac
