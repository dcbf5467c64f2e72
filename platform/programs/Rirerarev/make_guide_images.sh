#!/usr/bin/env bash
# Draws the guide pack's pictures (guide/) with ImageMagick. The pictures
# are kept in the tree; run this again only to change them. Button strips
# lie side by side: normal, hover, pushed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
font="${KV_IMAGE_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}"
cd "$here/guide"

# The bubble: a white card with a blue frame and an arrow on its right edge
# pointing at the side bar's key-tool flag, a keyboard badge and two lines.
convert -size 220x108 xc:none \
  -fill '#00000022' -draw 'roundrectangle 2,3 211,105 8,8' \
  -fill white -stroke '#1f6fe0' -strokewidth 1.5 -draw 'roundrectangle 1,1 209,103 8,8' \
  -stroke none -fill white -draw 'polygon 209,44 219,54 209,64' \
  -stroke '#1f6fe0' -strokewidth 1.5 -fill none -draw 'polyline 209,44 219,54 209,64' \
  -stroke none -fill '#ff8a1f' -draw 'roundrectangle 14,16 50,52 6,6' \
  -fill white -draw 'rectangle 20,26 44,29' -draw 'rectangle 20,33 44,36' -draw 'rectangle 24,40 40,43' \
  -fill '#1b2a44' -font "$font" -pointsize 14 -annotate +60+30 '按键辅助工具' \
  -fill '#5a6678' -pointsize 12 -annotate +60+50 '自动按键，轻松挂机' \
  PNG32:guide_bubble.png

cells=()
for bg in '#ffffff00' '#e6ecf5' '#d4dde9'; do
  convert -size 16x16 xc:"$bg" -stroke '#8a94a6' -strokewidth 1.5 -draw 'line 4,4 11,11 line 11,4 4,11' \
    "PNG32:close.cell${#cells[@]}.png"
  cells+=("close.cell${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:guide_close.png
rm -f "${cells[@]}"

cells=()
for bg in '#1f6fe0' '#3f8af0' '#1758bc'; do
  convert -size 88x28 xc:none -fill "$bg" -draw 'roundrectangle 0,0 87,27 5,5' \
    -fill white -font "$font" -pointsize 13 -gravity center -annotate +0+0 '马上试试' \
    "PNG32:try.cell${#cells[@]}.png"
  cells+=("try.cell${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:guide_try.png
rm -f "${cells[@]}"
