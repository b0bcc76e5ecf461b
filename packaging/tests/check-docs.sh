#!/usr/bin/env bash
# Every command and option pictor-tool's usage names is in its manual page and
# its bash completion, and the completion offers what each argument takes.
set -uo pipefail
tool=$(realpath "$1")
src=$(realpath "$2")
page=$src/man/pictor-tool.1
completion=$src/bash-completion/pictor-tool
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The usage lines of the help, one per command and one for the options alone.
usage=$("$tool" --help | grep 'pictor-tool ') || fail "pictor-tool --help gives no usage"
commands=$(sed -n 's/^.*pictor-tool \([a-z]*\).*/\1/p' <<<"$usage")
[[ -n "$commands" ]] || fail "no command in the usage"
for c in $commands; do
  grep -q "^\.Cm $c\$" "$page" || fail "pictor-tool.1 has no synopsis of $c"
  grep -q "^    local commands=.*\b$c\b" "$completion" || fail "the completion does not offer $c"
done
for o in $(grep -oE -- '[[ ]--?[a-z][a-z-]*' <<<"$usage" | cut -c2- | sort -u); do
  grep -q -- "Fl \\\\${o#-}\|Fl ${o#-}" "$page" || fail "pictor-tool.1 does not name $o"
  grep -q -- "'[^']*$o\b" "$completion" || fail "the completion does not offer $o"
done

# What the completion offers, in a folder of a few files.
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work" && mkdir out && touch a.png b.txt c.gif d.JPG
  # complete LINE: the words offered for the last word of LINE, sorted.
  complete_line() {
    bash --norc -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      COMP_LINE=$2 COMP_POINT=${#2}
      read -ra COMP_WORDS <<<"$2"
      [[ $2 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _pictor_tool pictor-tool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$1"
  }
  while IFS='|' read -r line expected; do
    got=$(complete_line "$line")
    [[ "$got" == "$expected" ]] || fail "'$line' offers '$got', not '$expected'"
  done <<'CASES'
pictor-tool |bench convert frames info optimize render thumbnail 
pictor-tool --|--help --version 
pictor-tool -|--help --version -h 
pictor-tool info |a.png c.gif d.JPG out 
pictor-tool convert a.png |a.png c.gif d.JPG out 
pictor-tool convert -|--palette 
pictor-tool convert --palette |best default 
pictor-tool convert --palette best a.png |a.png c.gif d.JPG out 
pictor-tool frames |c.gif out 
pictor-tool frames c.gif |out 
pictor-tool optimize c.gif o.gif |--cleanup --colormap --crop --merge 
pictor-tool optimize c.gif o.gif --crop --c|--cleanup --colormap --crop 
pictor-tool thumbnail -|-s 
pictor-tool thumbnail -s 256 d.JPG |a.png out 
pictor-tool bench a.png |--repeat 
CASES
else
  echo "bash-completion is not installed: the completion's offers are not checked"
fi
[[ $failures -eq 0 ]] && echo "the manual page and the completion cover the usage"
exit $((failures > 0))
