#!/usr/bin/env bash
# moc through its cache, in two build trees of one clone, against moc itself:
# what the cache serves must be what moc would write now, byte for byte, and
# a changed header or predefined macro must not be served from before. The
# wrapper is configured as the build configures it.
#   moc-cache-test.sh <moc-cache.py.in> <python3> <moc> <Qt include dir>...
set -euo pipefail
template=$1 python=$2 moc=$3
shift 3
includes=()
for dir in "$@"; do includes+=("-I$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/cache"
for tree in one two; do
  mkdir -p "$work/$tree/out"
  cmake -DTEMPLATE="$template" -DOUT="$work/$tree/moc-cache" -DTREE="$work/$tree" -DSOURCE="$work/src" \
        -DSORV_PYTHON3="$python" -DSORV_REAL_MOC="$moc" -P "$(dirname "$0")/configure-moc-cache.cmake"
  echo '#define TREE_FLAG 1' >"$work/$tree/predefs.h"
done
echo '#define SIGNAL_ARGUMENT int' >"$work/src/argument.h"
cat >"$work/src/widget.h" <<'HEADER'
#include <QObject>
#include "argument.h"
class Widget : public QObject
{
    Q_OBJECT
signals:
    void changed(SIGNAL_ARGUMENT value);
};
HEADER

args() { # tree output
  echo "-I$work/src" "${includes[@]}" --include "$work/$1/predefs.h" --output-dep-file -o "$work/$1/out/$2" "$work/src/widget.h"
}
through_cache() { # tree
  # shellcheck disable=SC2046
  SORVANITE_MOC_CACHE="$work/cache" "$work/$1/moc-cache" $(args "$1" moc_widget.cpp)
}
same_as_moc() { # tree what
  # shellcheck disable=SC2046
  "$moc" $(args "$1" reference.cpp)
  cmp "$work/$1/out/moc_widget.cpp" "$work/$1/out/reference.cpp" \
    || { echo "FAIL: $2: the output differs from moc's own"; exit 1; }
  diff <(sed 's#^[^:]*:##' "$work/$1/out/moc_widget.cpp.d") <(sed 's#^[^:]*:##' "$work/$1/out/reference.cpp.d") >/dev/null \
    || { echo "FAIL: $2: the dependency file differs from moc's own"; exit 1; }
  grep -q "^$work/$1/out/moc_widget.cpp: " "$work/$1/out/moc_widget.cpp.d" \
    || { echo "FAIL: $2: the dependency file names another output"; exit 1; }
}
# Marks the one stored entry, so that an output taken from it shows.
mark_entry() {
  local entries
  entries=$(find "$work/cache" -name out)
  [ "$(wc -l <<<"$entries")" -eq 1 ] || { echo "FAIL: expected one entry, found: $entries"; exit 1; }
  echo '// from the cache' >>"$entries"
}
served() { grep -q '^// from the cache' "$work/$1/out/moc_widget.cpp"; }

through_cache one
same_as_moc one "first run"
mark_entry
through_cache two
served two || { echo "FAIL: the second tree ran moc instead of taking the first tree's entry"; exit 1; }
sed -i '/^\/\/ from the cache/d' "$work/two/out/moc_widget.cpp" "$(find "$work/cache" -name out)"
same_as_moc two "taken from the other tree"

echo '#define SIGNAL_ARGUMENT const QString&' >"$work/src/argument.h"
through_cache two
! served two || { echo "FAIL: served from before a header it read changed"; exit 1; }
same_as_moc two "after a header changed"
grep -q 'QString' "$work/two/out/moc_widget.cpp" || { echo "FAIL: the changed header did not reach the output"; exit 1; }

mark_entry
echo '#define TREE_FLAG 2' >"$work/one/predefs.h"
through_cache one
! served one || { echo "FAIL: served from before the predefined macros changed"; exit 1; }
same_as_moc one "after the predefined macros changed"
echo "moc's cache: served alike across trees, and not after a change"
