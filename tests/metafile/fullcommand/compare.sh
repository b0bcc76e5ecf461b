#!/bin/sh
# Writes the full-command metafiles (fullcommand.py), draws them with
# pictor-tool and with the reference renderer, and prints per 200 x 150 panel
# the share of pixels each picture cannot explain in the other (the tolerant
# comparison of the reference renders). The reference is a second opinion:
# see its README for where it is known to be wrong.
#   compare.sh BUILDDIR OUTDIR
# Needs python3 with numpy and Pillow (python3-numpy, python3-pil); the
# reference renderer installs its own tools on first use. Give it a cache of
# its own with XDG_CACHE_HOME.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILDDIR OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=$2
reference=$here/../../../../shared/tools/metafile-reference
mkdir -p "$out"
python3 "$here/fullcommand.py" "$out"
for f in full.wmf bitmaps.wmf fine.wmf text.emf; do
  "$build/tools/pictor-tool/pictor-tool" render "$out/$f" "$out/$f.ours.png"
done
"$reference/render-reference" "$out/reference" "$out/full.wmf" "$out/bitmaps.wmf" \
  "$out/fine.wmf" "$out/text.emf" >/dev/null
python3 - "$out" "$reference" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import numpy as np
from PIL import Image
from imgcmp import unexplained
out = sys.argv[1]
for name in ('full.wmf', 'bitmaps.wmf', 'fine.wmf', 'text.emf'):
    ours = np.asarray(Image.open('%s/%s.ours.png' % (out, name)).convert('RGB')).astype(int)
    ref = np.asarray(Image.open('%s/reference/%s.bmp' % (out, name)).convert('RGB')).astype(int)
    print('%s: ours %.2f %%, reference %.2f %% unexplained' %
          ((name,) + tuple(100 * v for v in unexplained(ours, ref))))
    for i in range(16):
        y, x = i // 4 * 150, i % 4 * 200
        a, b = unexplained(ours[y:y + 150, x:x + 200], ref[y:y + 150, x:x + 200])
        if a or b:
            print('  panel %2d  %5.2f %%  %5.2f %%' % (i, 100 * a, 100 * b))
PY
