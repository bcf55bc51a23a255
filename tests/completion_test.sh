#!/usr/bin/env bash
# The bash completion offers the options of --help, a log and then a document
# among the files, and nothing for an option's value but --time-zone's, the
# zones of the database, whichever form the options before it take.
set -u
completion=$(realpath "$1")
program=$(realpath "$2")
status=0
fail() { echo "FAIL: $*"; status=1; }

# shellcheck source=tests/required_tool.sh
source "$(dirname "$0")/required_tool.sh"
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || unavailable "$library is missing: apt-get install bash-completion"
# shellcheck source=/dev/null
source "$library"
# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p orvatrace)" = "complete -F _orvatrace orvatrace" ] ||
  fail "orvatrace is completed by: $(complete -p orvatrace)"
# Outside a completion bash refuses compopt.
compopt() { :; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch day.log night.log day.kml day.kmz notes.txt
mkdir tracks

# What completing the last word of `orvatrace $1` offers, sorted, one line.
# The line is split into words as readline splits it, '=' a word of its own.
offered() {
  COMP_LINE="orvatrace $1"
  COMP_POINT=${#COMP_LINE}
  local spaced=${COMP_LINE//=/ = }
  read -ra COMP_WORDS <<<"$spaced"
  [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _orvatrace "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

logs="day.log night.log tracks"
documents="day.kml day.kmz tracks"
while IFS='|' read -r line expected; do
  [ "$(offered "$line")" = "$expected" ] ||
    fail "'orvatrace $line' offers '$(offered "$line")', not '$expected'"
done <<EOF
|$logs
d|day.log
day.log |$documents
day.log day.kml |
-n Day |$logs
-nDay day.log |$documents
-qn Day day.log |$documents
--name Day |$logs
--na Day |$logs
--name=Day |$logs
-q day.log -w 4 |$documents
-- -x.log |$documents
-n |
-qc |
--line-width |
--name=|
--name=Da|
--li|--line-color= --line-width=
--q|--quiet
-- -|
--time-zone Europe/Pari|Europe/Paris
--time-z America/Sao|America/Sao_Paulo
--time-zone=Asia/Kathm|Asia/Kathmandu
--time-zone=zone|
--time-zone Europe/Paris day.log |$documents
EOF

# Every option of --help, with '=' after one that takes a value.
options=$(offered "-")
for option in --name= --description= --line-color= --line-width= --poly-color= --quiet \
  --kmz --kml --split-gap= --help --version; do
  [[ " $options " == *" $option "* ]] || fail "'-' does not offer $option: $options"
done
exit $status
