#!/usr/bin/env bash
# The include graph of the Printer Application (src/app): which module
# includes which, and which folder (room) includes which. Fails when either
# graph has a circle.
#   bash scripts/app-include-graph.sh           the folder graph, checked
#   bash scripts/app-include-graph.sh modules   the module graph too
set -euo pipefail
cd "$(dirname "$0")/../src/app"

# "from to" pairs: a module (folder/Name, without extension) and each module
# of the application it includes; main.cpp is the module "main".
module_edges() {
  find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | while read -r file; do
    from="${file%.*}"
    [ "$from" = main ] || [ -e "$from.h" ] || [ -e "$from.cpp" ] || continue
    { grep -oE '^#include "[a-z/]+/[A-Za-z]+\.h"' "$file" || true; } | sed -E 's/#include "(.*)\.h"/\1/' |
      while read -r to; do
        if [ -e "$to.h" ] && [ "$to" != "$from" ]; then echo "$from $to"; fi
      done
  done | sort -u
}

# A module's folder: everything before its name ("pappl/calls" for pappl/calls/PrivateCalls).
room_of() { case "$1" in */*) echo "${1%/*}" ;; *) echo "$1" ;; esac; }

edges=$(module_edges)
room_edges=$(echo "$edges" | while read -r from to; do
  a=$(room_of "$from"); b=$(room_of "$to")
  if [ "$a" != "$b" ]; then echo "$a $b"; fi
done | sort -u)

if [ "${1:-}" = modules ]; then
  echo "Modules (module: what it includes):"
  echo "$edges" | awk '{a[$1] = a[$1] " " $2} END {for (k in a) print "  " k ":" a[k]}' | sort
fi
echo "Folders (folder: the folders it includes):"
echo "$room_edges" | awk '{a[$1] = a[$1] " " $2} END {for (k in a) print "  " k ":" a[k]}' | sort

status=0
# tsort names a loop on stderr when the graph has a circle.
for graph in modules folders; do
  if [ $graph = modules ]; then input="$edges"; else input="$room_edges"; fi
  if ! loop=$(echo "$input" | tsort 2>&1 >/dev/null) || [ -n "$loop" ]; then
    echo "Include circle among the $graph:"; echo "$loop"; status=1
  fi
done
if [ $status = 0 ]; then echo "No include circle among the modules or the folders."; fi
exit $status
