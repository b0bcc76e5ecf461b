#!/bin/bash
# Optimize with every option changes nothing that is shown: for every corpus
# GIF, `pictor-tool optimize` then gifdiff against the original (or, where
# gifsicle reads the original otherwise than we do, against our plain
# load-and-save). A single picture that loses its loop count shows the same;
# so does a file with several loop blocks, of which the first frame's is kept
# (gifsicle takes the last). A file whose frames are all empty has nothing
# left to save after the cleanup.
# Usage: optimize-gifdiff.sh PICTOR-TOOL CORPUS-GIF-DIR
tool=$1
corpus=$2
if [ ! -d "$corpus" ]; then echo "GIF corpus not found at $corpus: skipped"; exit 0; fi
if ! command -v gifdiff > /dev/null; then echo "gifdiff not installed (package gifsicle): skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same=0; loopOnly=0; emptied=0; differ=0; notSaved=0; before=0; after=0
while IFS= read -r -d '' f; do
    rel=${f#$corpus/}
    "$tool" convert "$f" "$work/plain.gif" > /dev/null 2>&1 || { notSaved=$((notSaved + 1)); continue; }
    if ! message=$("$tool" optimize "$f" "$work/opt.gif" 2>&1); then
        if [ "$message" = "空の GIF を保存できません." ] || [ "$message" = "空の GIF を保存できません" ]; then
            emptied=$((emptied + 1))
        else
            echo "FAIL optimize: $rel: $message"
            differ=$((differ + 1))
        fi
        continue
    fi
    reference=$f
    gifdiff -q -w "$f" "$work/plain.gif" > /dev/null 2>&1 || reference=$work/plain.gif
    out=$(gifdiff -w "$reference" "$work/opt.gif" 2>/dev/null)
    if [ -z "$out" ]; then
        same=$((same + 1))
    elif [ "$(grep -vc '^loop counts differ' <<< "$out")" = 0 ] &&
         { [ "$(gifsicle --info "$work/opt.gif" | grep -c '+ image')" = 1 ] ||
           [ "$(grep -ao NETSCAPE2.0 "$f" | wc -l)" -gt 1 ]; }; then
        loopOnly=$((loopOnly + 1))
    else
        echo "DIFFER: $rel: $(head -2 <<< "$out" | tr '\n' ' ')"
        differ=$((differ + 1))
    fi
    before=$((before + $(stat -c %s "$f")))
    after=$((after + $(stat -c %s "$work/opt.gif")))
done < <(find "$corpus" -name '*.gif' -print0 | sort -z)
echo "gifdiff: $same identical, $loopOnly identical but for the loop count (single picture or several loop blocks), $differ different; $emptied emptied by the cleanup, $notSaved not saved (they do not load or hold no frame)"
echo "size: $before bytes before, $after after optimize"
[ "$differ" = 0 ]
