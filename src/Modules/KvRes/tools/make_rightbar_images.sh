#!/usr/bin/env bash
# Draws the side bar's pictures (themes/default/img): the "hot" and "new"
# badges of its buttons, the key tool's running mark, the split bar's face
# and the icons of "home" and "forum". Called by make_images.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../themes/default/img}"
font="${KV_IMAGE_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}"
mkdir -p "$out"
cd "$out"

# Badges, 26x13: a rounded label.
badge() {  # name, colour, text
  convert -size 26x13 xc:none -fill "$2" -stroke none -draw 'roundrectangle 0,0 25,12 5,5' \
    -font "$font" -pointsize 8 -fill white -gravity center -annotate +0+0 "$3" "PNG32:$1.png"
}
badge rightbar_hot '#e8453c' HOT
badge rightbar_new '#f29a1f' NEW

# The running mark, 10x10: a green dot with a light ring.
convert -size 10x10 xc:none -fill '#2fbf5b' -stroke '#e9fbe9' -strokewidth 1 -draw 'circle 5,5 5,1' \
  PNG32:rightbar_running.png

# The split bar, 5x60 per state (normal, hover, pushed): an arrow that
# points where the tool area folds.
splitbar() {  # name, arrow polyline
  local cells=() i=0
  for pair in '#8a96a8:#c9d2de' '#ffffff:#1f6fe0' '#ffffff:#1b4fa8'; do
    local fg=${pair%%:*} bg=${pair##*:}
    convert -size 5x60 xc:"$bg" -stroke "$fg" -strokewidth 1 -fill none -draw "$2" "PNG32:$1.c$i.png"
    cells+=("$1.c$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append +repage "PNG32:$1.png"
  rm -f "${cells[@]}"
}
splitbar rightbar_split_hide 'polyline 1,26 3,30 1,34'
splitbar rightbar_split_show 'polyline 3,26 1,30 3,34'

# Icons of "home" and "forum", 18x18, white.
convert -size 18x18 xc:none -stroke white -strokewidth 1.5 -fill none \
  -draw 'polyline 2,9 9,3 16,9' -draw 'polyline 4,8 4,15 14,15 14,8' -draw 'rectangle 7,10 11,15' \
  PNG32:rightbar_home.png
convert -size 18x18 xc:none -stroke white -strokewidth 1.5 -fill none \
  -draw 'roundrectangle 1,2 16,12 3,3' -draw 'polyline 5,12 4,16 9,12' \
  -draw 'line 5,6 12,6' -draw 'line 5,9 10,9' PNG32:rightbar_forum.png
