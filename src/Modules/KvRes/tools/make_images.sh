#!/usr/bin/env bash
# Draws the default theme's pictures (themes/default/img) with ImageMagick.
# The pictures are kept in the pack; run this again only to change them.
# State strips lie side by side, left to right (normal, hover, pushed or
# selected, disabled), as the framework's "imglist" skins read them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../themes/default/img"
font="${KV_IMAGE_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}"
mkdir -p "$out"
cd "$out"

# Title band: a deep blue gradient, stretched across the window.
convert -size 8x40 gradient:'#2a6fd6-#1b4fa8' titlebar_bg.png

# Caption buttons, 30x30 per state: normal, hover, pushed, disabled.
glyph() {  # name, draw commands (white strokes on a 30x30 cell), hover colour
  local name=$1 draw=$2 hover=$3 cells=()
  for bg in none "$hover" "#00000040" none; do
    local stroke='#ffffff'
    [ "$bg" = none ] && [ ${#cells[@]} -eq 3 ] && stroke='#ffffff80'
    convert -size 30x30 xc:"$bg" -stroke "$stroke" -strokewidth 1.5 -fill none \
      -draw "$draw" "PNG32:$name.cell${#cells[@]}.png"
    cells+=("$name.cell${#cells[@]}.png")
  done
  convert "${cells[@]}" +append "PNG32:$name.png"
  rm -f "${cells[@]}"
}
glyph btn_min 'line 10,15.5 20,15.5' '#ffffff30'
glyph btn_max 'rectangle 10,10 20,20' '#ffffff30'
glyph btn_restore 'rectangle 9,12 18,21 polyline 12,12 12,9 21,9 21,18 18,18' '#ffffff30'
glyph btn_close 'line 10,10 20,20 line 20,10 10,20' '#e0433a'
glyph btn_fullscreen 'polyline 9,13 9,9 13,9 polyline 17,9 21,9 21,13 polyline 21,17 21,21 17,21 polyline 13,21 9,21 9,17' '#ffffff30'
glyph btn_fullrestore 'polyline 13,9 13,13 9,13 polyline 17,9 17,13 21,13 polyline 21,17 17,17 17,21 polyline 9,17 13,17 13,21' '#ffffff30'
glyph btn_narrow 'line 10,12 15,17 line 15,17 20,12 line 10,20 20,20' '#ffffff30'

# The logo: a rounded orange square with "Tz".
convert -size 30x30 xc:none -fill '#ff8a1f' -draw 'roundrectangle 0,0 29,29 7,7' \
  -fill white -font "$font" -pointsize 15 -gravity center -annotate +0+0 'Tz' PNG32:logo.png

# Head portraits, 30x30: not logged in, and a guest.
head() {  # name, colour
  convert -size 30x30 xc:none -fill "$2" -draw 'circle 15,15 15,1' \
    -fill '#ffffffd0' -draw 'circle 15,12 15,7' -draw 'ellipse 15,25 9,6 180,360' \
    -stroke '#ffffff' -strokewidth 1.5 -fill none -draw 'circle 15,15 15,1' PNG32:"$1.png"
}
head hall_head_login '#8fa8cc'
head guest_header '#7cb87a'

# Unread-message badges (16x16 and 24x16).
convert -size 16x16 xc:none -fill '#f04134' -draw 'circle 8,8 8,0' PNG32:unreadmsg_bg1.png
convert -size 24x16 xc:none -fill '#f04134' -draw 'roundrectangle 0,0 23,15 8,8' PNG32:unreadmsg_bg2.png

# The head animation over the portrait while a hall message bubbles: an
# orange ring that pulses, 38x38 per frame, four frames.
frames=()
for a in 90 c0 ff c0; do
  convert -size 38x38 xc:none -stroke "#ff8a1f$a" -strokewidth 3 -fill none \
    -draw 'circle 18.5,18.5 18.5,2.5' "PNG32:ha${#frames[@]}.png"
  frames+=("ha${#frames[@]}.png")
done
convert "${frames[@]}" +append PNG32:head_animation.png
rm -f "${frames[@]}"

# The main strip's item background, 120x40 per state: normal (none),
# hover (a light veil), selected (the sub strip's colour, rounded on top).
convert -size 120x40 xc:none PNG32:m0.png
convert -size 120x40 xc:none -fill '#ffffff26' -draw 'roundrectangle 4,6 115,45 6,6' PNG32:m1.png
convert -size 120x40 xc:none -fill '#f5f8fd' -draw 'roundrectangle 4,6 115,45 6,6' PNG32:m2.png
convert m0.png m1.png m2.png +append PNG32:maintab_item.png
rm -f m0.png m1.png m2.png

# The sub strip's band and its items ("subtab_<id>"), 100x40 per state:
# grey text, blue text, blue text over a blue underline.
convert -size 8x40 xc:'#f5f8fd' -fill '#dde4ef' -draw 'line 0,39 7,39' PNG32:subtab_bg.png
subtab() {  # id, label
  local cells=()
  local i=0
  for colour in '#4a5566' '#1f6fe0' '#1f6fe0'; do
    convert -size 100x40 xc:none -font "$font" -pointsize 15 -fill "$colour" -gravity center \
      -annotate +0-1 "$2" "PNG32:s$i.png"
    if [ $i -eq 2 ]; then
      convert "s$i.png" -fill '#1f6fe0' -draw 'roundrectangle 30,35 69,38 1,1' "PNG32:s$i.png"
    fi
    cells+=("s$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append "PNG32:subtab_$1.png"
  rm -f "${cells[@]}"
}
subtab home '首页'
subtab games '游戏库'
subtab events '活动中心'
subtab gifts '礼包中心'
subtab vip '会员特权'

# Tab icons (16x16) and the close button (16x16 per state).
convert -size 16x16 xc:none -fill '#ffb347' -draw 'roundrectangle 1,1 14,14 3,3' \
  -fill white -draw 'polygon 6,4 12,8 6,12' PNG32:subtab_deficon.png
convert -size 16x16 xc:none -fill '#6fb3ff' -draw 'circle 8,8 8,1' \
  -stroke white -strokewidth 1 -fill none -draw 'ellipse 8,8 3,7 0,360 line 1,8 15,8' PNG32:subtab_pageicon.png
cells=()
for bg in none '#ffffff40' '#00000040'; do
  convert -size 16x16 xc:none -fill "$bg" -draw 'circle 8,8 8,1' -stroke '#ffffff' -strokewidth 1.2 \
    -draw 'line 5,5 11,11 line 11,5 5,11' "PNG32:c${#cells[@]}.png"
  cells+=("c${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:tab_close.png
rm -f "${cells[@]}"
cells=()
for bg in none '#1f6fe030' '#1f6fe060'; do
  convert -size 16x16 xc:none -fill "$bg" -draw 'circle 8,8 8,1' -stroke '#4a5566' -strokewidth 1.2 \
    -draw 'line 5,5 11,11 line 11,5 5,11' "PNG32:c${#cells[@]}.png"
  cells+=("c${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:tab_close_pushed.png
rm -f "${cells[@]}"

# The shadow: a soft dark band around a transparent middle. Its borders
# (12, 7, 11, 16) are the main window's shadow margins.
convert -size 64x64 xc:none -fill '#00000058' -draw 'roundrectangle 9,6 55,52 6,6' -blur 0x4 \
  \( -size 64x64 xc:none -fill black -draw 'rectangle 12,7 52,47' \) \
  -compose DstOut -composite PNG32:shadow.png
# Its eight border pieces (corners at their size, edges stretched along
# one side only): the shadow window draws these and leaves its middle empty,
# which keeps it cheap to repaint at any window size.
convert shadow.png -crop 12x7+0+0 +repage PNG32:shadow_lt.png
convert shadow.png -crop 41x7+12+0 +repage PNG32:shadow_t.png
convert shadow.png -crop 11x7+53+0 +repage PNG32:shadow_rt.png
convert shadow.png -crop 12x41+0+7 +repage PNG32:shadow_l.png
convert shadow.png -crop 11x41+53+7 +repage PNG32:shadow_r.png
convert shadow.png -crop 12x16+0+48 +repage PNG32:shadow_lb.png
convert shadow.png -crop 41x16+12+48 +repage PNG32:shadow_b.png
convert shadow.png -crop 11x16+53+48 +repage PNG32:shadow_rb.png
rm -f shadow.png

# The tool windows' state icons, 64x64: a disc with a glyph (the cache
# broom's "清", the repair run's "诊"/"修", a tick, an exclamation mark).
tool_icon() {  # name, disc colour, glyph, point size
  convert -size 64x64 xc:none -fill "$2" -draw 'circle 32,32 32,3' \
    -fill white -font "$font" -pointsize "$4" -gravity center -annotate +0+1 "$3" "PNG32:$1.png"
}
tool_icon tool_clearcache '#2a7ae2' '清' 30
tool_icon tool_clearcache_done '#3cb371' '✓' 34
tool_icon repair_check '#2a7ae2' '诊' 30
tool_icon repair_canceled '#e8a33c' '!' 36
tool_icon repair_complete '#3cb371' '✓' 34
tool_icon repair_run '#2a7ae2' '修' 30
# The busy mark of a row being checked: eight frames of a turning arc.
cells=()
for i in 0 1 2 3 4 5 6 7; do
  a=$((i * 45))
  convert -size 16x16 xc:none -stroke '#c8d6ea' -strokewidth 2 -fill none -draw 'circle 8,8 8,2' \
    -stroke '#2a7ae2' -draw "arc 2,2 14,14 $a,$((a + 100))" "PNG32:busy.cell$i.png"
  cells+=("busy.cell$i.png")
done
convert "${cells[@]}" +append +repage PNG32:repair_busy.png
rm -f "${cells[@]}"
# A 16x16 check box in eight states (unchecked: normal, hover, pushed,
# disabled; then the same checked).
cells=()
n=0
for checked in 0 1; do
  for look in '#9aa8ba:#ffffff' '#2a7ae2:#ffffff' '#1b5fc0:#e8f0fb' '#c8d0da:#f2f4f7'; do
    edge=${look%%:*} face=${look##*:}
    if [ "$checked" = 1 ]; then
      fill=$edge; [ "$n" = 4 ] && fill='#2a7ae2'
      convert -size 16x16 xc:none -fill "$fill" -stroke "$fill" -draw 'roundrectangle 1,1 14,14 2,2' \
        -stroke white -strokewidth 2 -fill none -draw 'polyline 4,8 7,11 12,5' "PNG32:cb.cell$n.png"
    else
      convert -size 16x16 xc:none -fill "$face" -stroke "$edge" -draw 'roundrectangle 1,1 14,14 2,2' \
        "PNG32:cb.cell$n.png"
    fi
    cells+=("cb.cell$n.png")
    n=$((n + 1))
  done
done
convert "${cells[@]}" +append +repage PNG32:tool_checkbox.png
rm -f "${cells[@]}"
# The radio box, 16x16 per state: normal, hover, pushed, disabled, then the
# same four checked (a white dot on the hall's blue); the settings window's
# check boxes use tool_checkbox above.
box() {  # name, shape (square or round)
  local name=$1 shape=$2 cells=() i=0
  for state in "#ffffff #a0aec0" "#ffffff #1f6fe0" "#e1ecfb #1f6fe0" "#eef1f5 #c8d0da" \
               "#1f6fe0 #1f6fe0" "#3f8af0 #3f8af0" "#1b4fa8 #1b4fa8" "#a8bede #a8bede"; do
    local fill=${state% *} edge=${state#* } outline mark=()
    if [ "$shape" = square ]; then
      outline="roundrectangle 1,1 14,14 3,3"
      [ $i -ge 4 ] && mark=(-stroke '#ffffff' -strokewidth 2 -fill none -draw 'polyline 4,8 7,11 12,5')
    else
      outline="circle 7.5,7.5 7.5,1"
      [ $i -ge 4 ] && mark=(-stroke none -fill '#ffffff' -draw 'circle 7.5,7.5 7.5,4.5')
    fi
    convert -size 16x16 xc:none -fill "$fill" -stroke "$edge" -strokewidth 1 -draw "$outline" \
      "${mark[@]}" "PNG32:$name.cell$i.png"
    cells+=("$name.cell$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append "PNG32:$name.png"
  rm -f "${cells[@]}"
}
box radiobox round

# The tip icons, 32x32: a filled disc with a white mark (warning, error, ok,
# question), as the tip window's skins "tips:<kind>" show them.
tip_icon() {  # name, colour, draw commands (white strokes on a 32x32 cell)
  convert -size 32x32 xc:none -fill "$2" -draw 'circle 16,16 16,1' -stroke white -strokewidth 3 \
    -fill none -draw "stroke-linecap round stroke-linejoin round $3" PNG32:"$1.png"
}
tip_icon tips_warning '#f5a623' 'line 16,9 16,17 line 16,23 16,23.2'
tip_icon tips_error '#e5483f' 'line 11,11 21,21 line 21,11 11,21'
tip_icon tips_ok '#2fb35a' 'polyline 10,16.5 14.5,21 22.5,12'
convert -size 32x32 xc:none -fill '#1f6fe0' -draw 'circle 16,16 16,1' -fill white \
  -font "$font" -pointsize 22 -gravity center -annotate +0+0 '?' PNG32:tips_question.png

# The account windows' row buttons, one cell per state (normal, hover,
# pushed, disabled): a pencil (14x13), a play arrow (13x13) and a cross
# (14x13), grey, the hall's blue on hover, darker when pushed.
rowbtn() {  # name, width, draw commands
  local name=$1 w=$2 draw=$3 cells=() i=0
  for colour in '#8a94a6' '#1f6fe0' '#1b4fa8' '#c8d0da'; do
    convert -size "${w}x13" xc:none -stroke "$colour" -fill "$colour" -strokewidth 1.2 \
      -draw "$draw" "PNG32:$name.cell$i.png"
    cells+=("$name.cell$i.png")
    i=$((i + 1))
  done
  convert "${cells[@]}" +append +repage "PNG32:$name.png"
  rm -f "${cells[@]}"
}
rowbtn pop_btn_edit 14 'line 3,10 10,3 line 4,11 11,4 line 10,3 11,4 line 2,12 4,11 fill none line 2,12 7,12'
rowbtn pop_btn_enter 13 'polygon 3,2 11,6.5 3,11'
rowbtn pop_btn_delete 14 'line 3.5,2.5 10.5,9.5 line 10.5,2.5 3.5,9.5'
# The pop-up windows' title icons, 22x22: the hall messages' letter and the
# notices' horn.
convert -size 22x22 xc:none -fill '#1f6fe0' -draw 'roundrectangle 1,4 20,17 3,3' -stroke white \
  -strokewidth 1.5 -fill none -draw 'polyline 4,7 11,12 18,7' PNG32:hallmsgwindowico.png
convert -size 22x22 xc:none -fill '#f08a24' -draw 'polygon 3,8 8,8 15,3 15,19 8,14 3,14' \
  -stroke '#f08a24' -strokewidth 1.5 -fill none -draw 'arc 14,6 21,16 -60,60' PNG32:notice_wnd_ico.png
# The empty-list picture of the account windows: a grey figure, 64x64.
convert -size 64x64 xc:none -fill '#dfe5ee' -draw 'circle 32,32 32,2' \
  -fill '#ffffff' -draw 'circle 32,25 32,14' -draw 'ellipse 32,52 17,12 180,360' PNG32:account_empty.png
# The login window: the default head (80x80), round masks for the heads of
# the lists (25, 35) and of the window (80), the account drop button (20x20
# per state), the delete button of a remembered user (15x15 per state), the
# quick list's row (normal, hover) and the banner over the form.
login_head() {  # size, name
  local s=$1 r=$(( $1 / 2 ))
  convert -size ${s}x${s} xc:none -fill '#9db4d6' -draw "circle $r,$r $r,0" \
    -fill '#ffffffd8' -draw "circle $r,$(( s * 2 / 5 )) $r,$(( s * 2 / 5 - s / 6 ))" \
    -draw "ellipse $r,$(( s * 7 / 8 )) $(( s * 3 / 10 )),$(( s / 5 )) 180,360" PNG32:"$2.png"
}
login_head 80 kvlogin_head
for s in 25 35 80; do
  r=$(awk "BEGIN{print ($s-1)/2}")
  convert -size ${s}x${s} xc:none -fill white -draw "circle $r,$r $r,0" PNG32:circlebutton_mask$s.png
done
cells=()
for c in '#8a94a6' '#1f6fe0' '#1b4fa8' '#c8d0dc'; do
  convert -size 20x20 xc:none -fill "$c" -stroke none -draw 'polygon 6,8 14,8 10,13' PNG32:"pd${#cells[@]}.png"
  cells+=("pd${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:kvlogin_accountpulldown.png; rm -f "${cells[@]}"
cells=()
for c in '#9aa4b4' '#e5483f' '#b0302a' '#c8d0dc'; do
  convert -size 15x15 xc:none -stroke "$c" -strokewidth 1.6 -draw 'line 4,4 11,11 line 11,4 4,11' \
    PNG32:"dl${#cells[@]}.png"
  cells+=("dl${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:combox_dropdown_delete_btn.png; rm -f "${cells[@]}"
convert -size 40x40 xc:none PNG32:lh0.png
convert -size 40x40 xc:none -fill '#e8f1fd' -stroke '#c5dbf7' -draw 'roundrectangle 0,0 39,39 5,5' PNG32:lh1.png
convert -size 40x40 xc:none -fill '#d6e7fc' -stroke '#9fc3f2' -draw 'roundrectangle 0,0 39,39 5,5' PNG32:lh2.png
convert lh0.png lh1.png lh2.png +append PNG32:list_item_hover.png; rm -f lh0.png lh1.png lh2.png
convert -size 430x120 gradient:'#2f86f0-#1a4fb0' \
  -fill '#ffffff14' -draw 'circle 380,10 380,-70' -draw 'circle 40,140 40,60' \
  -fill '#ffffff0c' -draw 'circle 300,130 300,70' \
  -fill white -font "$font" -pointsize 26 -annotate +128+68 'Tz游戏大厅' \
  -fill '#ffffffb0' -pointsize 13 -annotate +130+92 '一个账号 畅玩所有游戏' PNG32:kvlogin_banner.png
convert -size 56x56 xc:none -fill '#ff8a1f' -draw 'roundrectangle 0,0 55,55 13,13' \
  -fill white -font "$font" -pointsize 28 -gravity center -annotate +0+0 'Tz' PNG32:kvlogin_logo.png

# The game navigation bar and the sub tabs' marks.
"$here/make_navbar_images.sh" "$out"
# The task center. The icon (105x26): an orange pill with a check-list
# glyph, its label and a white badge on the right that the count is drawn
# on; the count's digit strip (10 states of 7x12, "0" to "9").
convert -size 105x26 xc:none -fill '#ff8a1f' -draw 'roundrectangle 0,0 104,25 12,12' \
  -fill '#ffffff26' -draw 'roundrectangle 2,1 102,12 10,10' \
  -fill none -stroke white -strokewidth 1.4 -draw 'roundrectangle 9,6 20,19 2,2' \
  -strokewidth 1.2 -draw 'polyline 11,10 12.5,11.5 15,9 line 16.5,10.5 18.5,10.5 polyline 11,15 12.5,16.5 15,14 line 16.5,15.5 18.5,15.5' \
  -stroke none -fill white -font "$font" -pointsize 12 -annotate +25+17 '每日任务' \
  -fill white -draw 'roundrectangle 77,5 100,20 7,7' PNG32:taskcenter_bg.png
cells=()
for d in 0 1 2 3 4 5 6 7 8 9; do
  convert -size 7x12 xc:none -font "$font" -pointsize 12 -fill '#e8561a' -gravity center \
    -annotate +0+0 "$d" PNG32:"n$d.png"
  cells+=("n$d.png")
done
convert "${cells[@]}" +append +repage PNG32:taskcenter_num.png; rm -f "${cells[@]}"
# The reached-task notice: a round orange mark and the award button (72x26
# per state: normal, hover, pushed).
convert -size 36x36 xc:none -fill '#ff8a1f' -draw 'circle 18,18 18,1' \
  -fill none -stroke white -strokewidth 3 -draw 'polyline 10,18 16,24 27,12' PNG32:taskcenter_pop_icon.png
cells=()
for c in '#ff8a1f' '#ff9d40' '#e8700a'; do
  convert -size 72x26 xc:none -fill "$c" -draw 'roundrectangle 0,0 71,25 12,12' \
    -fill white -font "$font" -pointsize 12 -gravity center -annotate +0+0 '领取奖励' PNG32:"a${#cells[@]}.png"
  cells+=("a${#cells[@]}.png")
done
convert "${cells[@]}" +append +repage PNG32:taskcenter_award.png; rm -f "${cells[@]}"
# The task list's four backgrounds (260x220): a white card whose arrow
# points at the icon: above it at the right (rd) or left (ld) end when the
# list hangs below the icon, under it when the list stands above (ru, lu).
listbg() {  # name, card top, card bottom, arrow polygon
  convert -size 260x220 xc:none -fill white -stroke '#c9d3e2' -strokewidth 1 \
    -draw "roundrectangle 0.5,$2 259.5,$3 5,5" -draw "polygon $4" \
    -stroke none -fill white -draw "polygon $(echo "$4" | awk '{ split($0, p, " ");
      split(p[1], a, ","); split(p[2], b, ","); split(p[3], c, ",");
      dy = (b[2] < a[2]) ? 1.5 : -1.5;
      printf "%s,%s %s,%s %s,%s", a[1] - 1, a[2] + dy, b[1], b[2] + dy, c[1] + 1, c[2] + dy }')" \
    PNG32:"taskcenterlistwnd_bg_$1.png"
}
listbg rd 6.5 219.5 '230,7 240,0 250,7'
listbg ld 6.5 219.5 '10,7 20,0 30,7'
listbg ru 0.5 213.5 '230,213 240,220 250,213'
listbg lu 0.5 213.5 '10,213 20,220 30,213'
subtab rwzx '任务中心'
# The game search box in the title band, 200x26: a soft white pill while the
# box has no focus ("searchgame"), solid with a blue rim while it has it
# ("searchgame2"); its magnifier button, 24x24 per state.
convert -size 200x26 xc:none -fill '#ffffffd8' -draw 'roundrectangle 0,0 199,25 12,12' PNG32:searchgame.png
convert -size 200x26 xc:none -fill '#ffffff' -stroke '#8cc0ff' -strokewidth 1 \
  -draw 'roundrectangle 0.5,0.5 198.5,24.5 12,12' PNG32:searchgame2.png
cells=()
for c in '#7d8aa0' '#1f6fe0' '#1b4fa8' '#c8d0dc'; do
  convert -size 24x24 xc:none -stroke "$c" -strokewidth 1.8 -fill none -draw 'circle 10.5,10.5 10.5,5' \
    -draw 'line 14.5,14.5 19,19' PNG32:"sg${#cells[@]}.png"
  cells+=("sg${#cells[@]}.png")
done
convert "${cells[@]}" +append PNG32:searchgame_btn.png; rm -f "${cells[@]}"
"$here/make_rightbar_images.sh" "$out"
