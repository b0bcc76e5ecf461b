#!/bin/bash
# Optimize with every option changes nothing that is shown: for every corpus
# GIF, `pictor-tool optimize` then gifdiff against the original (or, where
# gifsicle reads the original otherwise than we do, against our plain
# load-and-save), loop counts included. Where the result would be larger,
# optimize writes the input's bytes as they are. A file whose frames are all
# empty has nothing left to save after the cleanup.
# Usage: optimize-gifdiff.sh PICTOR-TOOL CORPUS-GIF-DIR
tool=$1
corpus=$2
if [ ! -d "$corpus" ]; then echo "GIF corpus not found at $corpus: skipped"; exit 0; fi
if ! command -v gifdiff > /dev/null; then echo "gifdiff not installed (package gifsicle): skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same=0; kept=0; emptied=0; differ=0; notSaved=0; before=0; after=0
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
    if [ "$(stat -c %s "$work/opt.gif")" -gt "$(stat -c %s "$f")" ]; then
        echo "LARGER: $rel: $(stat -c %s "$f") bytes became $(stat -c %s "$work/opt.gif")"
        differ=$((differ + 1))
    elif cmp -s "$f" "$work/opt.gif"; then
        kept=$((kept + 1))
    elif [ -z "$out" ]; then
        same=$((same + 1))
    else
        echo "DIFFER: $rel: $(head -2 <<< "$out" | tr '\n' ' ')"
        differ=$((differ + 1))
    fi
    before=$((before + $(stat -c %s "$f")))
    after=$((after + $(stat -c %s "$work/opt.gif")))
done < <(find "$corpus" -name '*.gif' -print0 | sort -z)
echo "gifdiff: $same identical, $kept kept as they were (optimized they would be larger), $differ different; $emptied emptied by the cleanup, $notSaved not saved (they do not load or hold no frame)"
echo "size: $before bytes before, $after after optimize"
[ "$differ" = 0 ]
