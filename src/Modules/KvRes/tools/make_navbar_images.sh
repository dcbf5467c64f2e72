#!/usr/bin/env bash
# Draws the game navigation bar's pictures (themes/default/img): the page
# buttons, the tool bar's items and their menu twins, the fold buttons, the
# notice icon and the sub tabs' "hot"/"new" marks. Called by make_images.sh;
# state strips lie side by side (normal, hover, pushed, disabled).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../themes/default/img}"
font="${KV_IMAGE_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}"
mkdir -p "$out"
cd "$out"

# A glyph button, one cell per state: the glyph in its colour over a
# rounded veil (none, light blue on hover, deeper pushed, none disabled).
statebtn() {  # name, width, height, normal colour, stroke width, draw commands
  local name=$1 w=$2 h=$3 cells=() i=0
  for pair in "$4:none" '#1f6fe0:#e8f1fd' '#1b4fa8:#d6e7fc' '#c3cad6:none'; do
    local colour=${pair%%:*} bg=${pair##*:}
    convert -size "${w}x${h}" xc:none -fill "$bg" -stroke none -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 4,4" \
      -stroke "$colour" -strokewidth "$5" -fill none -draw "$6" "PNG32:$name.c$i.png"
    cells+=("$name.c$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append +repage "PNG32:$name.png"
  rm -f "${cells[@]}"
}
# The page buttons, 28x28.
statebtn gamebar_backward 28 28 '#5a6678' 2 'polyline 16,8 10,14 16,20'
statebtn gamebar_forward 28 28 '#5a6678' 2 'polyline 12,8 18,14 12,20'
statebtn gamebar_refresh 28 28 '#5a6678' 2 'arc 8,8 20,20 -60,250 polyline 17,5 20,9 16,11'

# Icons of the tool items, 16x16, drawn in a colour.
icon() {  # kind, colour, file
  local c=$2 d
  case $1 in
    mute)    d="fill $c stroke none polygon 2,6 5,6 9,2 9,14 5,10 2,10 fill none stroke $c arc 8,4 14,12 -60,60 arc 8,1 17,15 -60,60" ;;
    unmute)  d="fill $c stroke none polygon 2,6 5,6 9,2 9,14 5,10 2,10 fill none stroke $c line 11,5 15,11 line 15,5 11,11" ;;
    capture) d="fill none stroke $c roundrectangle 1,4 15,14 2,2 circle 8,9 8,6 line 5,4 6,2 line 6,2 10,2 line 10,2 11,4" ;;
    sub)     d="fill none stroke $c circle 6,5 6,2 arc 1,9 11,19 180,360 circle 12,6 12,4 arc 9,10 16,17 200,360" ;;
    trust)   d="fill none stroke $c polyline 1,9 4,6 8,8 12,5 15,8 polyline 4,6 4,12 8,14 12,12 12,5" ;;
    clock)   d="fill none stroke $c circle 8,9 8,3 polyline 8,6 8,9 10,11 line 2,3 4,1 line 14,3 12,1" ;;
    repair)  d="fill none stroke $c line 3,13 9,7 circle 11,5 11,2 line 2,14 4,12" ;;
  esac
  convert -size 16x16 xc:none -strokewidth 1.4 -draw "$d" "PNG32:$3"
}

# A tool item in the bar, 72x28 per state: icon and label, grey; blue on a
# light veil on hover, darker pushed.
baritem() {  # name, icon kind, label
  local name=$1 cells=() i=0
  for pair in '#4a5566:none' '#1f6fe0:#e8f1fd' '#1b4fa8:#d6e7fc' '#c3cad6:none'; do
    local colour=${pair%%:*} bg=${pair##*:}
    icon "$2" "$colour" "$name.i.png"
    convert -size 72x28 xc:none -fill "$bg" -stroke none -draw 'roundrectangle 0,0 71,27 5,5' \
      "$name.i.png" -geometry +6+6 -composite \
      -font "$font" -pointsize 12 -fill "$colour" -annotate +26+18 "$3" "PNG32:$name.c$i.png"
    cells+=("$name.c$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append +repage "PNG32:$name.png"
  rm -f "${cells[@]}" "$name.i.png"
}
# Its twin in the drop-down menu, 112x30 per state: white, light blue on
# hover, a deeper blue pushed.
menuitem() {  # name, icon kind, label
  local name=$1 cells=() i=0
  for pair in '#3c485a:#ffffff' '#1f6fe0:#eaf2ff' '#1b4fa8:#d6e6ff'; do
    local colour=${pair%%:*} bg=${pair##*:}
    icon "$2" "$colour" "$name.i.png"
    convert -size 112x30 xc:"$bg" "$name.i.png" -geometry +12+7 -composite \
      -font "$font" -pointsize 12 -fill "$colour" -annotate +36+19 "$3" "PNG32:$name.c$i.png"
    cells+=("$name.c$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append +repage "PNG32:$name.png"
  rm -f "${cells[@]}" "$name.i.png"
}
for row in 'mute:mute:静音' 'unmute:unmute:取消静音' 'capture:capture:截图' 'subaccount:sub:我的小号' \
           'trustee:trust:托管' 'clock:clock:闹钟' 'repair:repair:修复'; do
  IFS=: read -r key kind label <<<"$row"
  baritem "hall_gamebar_$key" "$kind" "$label"
  menuitem "hall_gamebar_menu_$key" "$kind" "$label"
done

# The fold buttons, 16x28: collapse (a right chevron), expand (a left one)
# and the drop-down (a small triangle).
statebtn gamebar_fold_hide 16 28 '#7a8596' 1.6 'polyline 6,10 10,14 6,18'
statebtn gamebar_fold_show 16 28 '#7a8596' 1.6 'polyline 10,10 6,14 10,18'
statebtn gamebar_fold_menu 16 28 '#7a8596' 1.6 'fill #7a8596 polygon 4,12 12,12 8,17'

# The notice's horn, 16x16, orange.
convert -size 16x16 xc:none -fill '#ff8a1f' -stroke none -draw 'polygon 1,6 4,6 11,2 11,14 4,10 1,10' \
  -stroke '#ff8a1f' -strokewidth 1.2 -fill none -draw 'line 13,5 15,4 line 13,8 15,8 line 13,11 15,12' \
  PNG32:gamebar_notice_icon.png

# The sub tabs' marks, 11x9: "hot" red, "new" green, with a white spark.
convert -size 11x9 xc:none -fill '#f04134' -draw 'roundrectangle 0,0 10,8 3,3' \
  -fill white -draw 'polygon 5,1 6,4 9,4 6,5 7,8 5,6 3,8 4,5 1,4 4,4' PNG32:subtab_flag_hot.png
convert -size 11x9 xc:none -fill '#21b35b' -draw 'roundrectangle 0,0 10,8 3,3' \
  -fill white -draw 'polygon 5,1 6,4 9,4 6,5 7,8 5,6 3,8 4,5 1,4 4,4' PNG32:subtab_flag_new.png
