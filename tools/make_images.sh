#!/usr/bin/env bash
# Draws every image of the default resources in cgibin/ with ImageMagick.
#
# The GIFs are committed, so neither the build nor the tests need ImageMagick;
# run this script again only after changing a label, a colour or a shape, and
# commit the new files with it.
#
# Every image is drawn at twice the size at which korvex.css shows it, so it
# stays sharp on high-density screens:
#   - buttons (form image buttons and the read page's command images) are
#     64 pixels high and shown 32 pixels high; they are opaque rectangles,
#     and the style sheet rounds their corners;
#   - icons are 32 x 32 and shown at 16 x 16, with a transparent background;
#   - logo.gif is 56 x 56 and shown at 28 x 28.
#
# Usage: tools/make_images.sh [output directory]   (default: cgibin/)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-cgibin}"
mkdir -p "$out"

# A real ImageMagick 6 or 7; a "convert" that is not ImageMagick is skipped.
im=()
if command -v magick >/dev/null 2>&1; then
  im=(magick)
elif /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; then
  im=(/usr/bin/convert)
elif convert -version 2>/dev/null | grep -q ImageMagick; then
  im=(convert)
else
  echo "ImageMagick is needed: apt-get install imagemagick" >&2
  exit 1
fi

font="${KORVEX_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}"
[ -f "$font" ] || { echo "font not found: $font (set KORVEX_FONT)" >&2; exit 1; }

# Palette (kept in step with korvex.css).
brand="#1f5fa8"
muted="#5b6475"
soft_bg="#eef2f8"
soft_ink="#1d3c66"
danger_bg="#fdeceb"
danger_ink="#b42318"
amber="#b7791f"

height=64
pointsize=27
pad=30

# button FILE LABEL KIND  (KIND: primary, plain or danger)
button() {
  local file=$1 label=$2 kind=$3 bg fg
  case "$kind" in
    primary) bg=$brand fg="#ffffff" ;;
    danger) bg=$danger_bg fg=$danger_ink ;;
    *) bg=$soft_bg fg=$soft_ink ;;
  esac
  local text_width
  text_width=$("${im[@]}" -font "$font" -pointsize "$pointsize" label:"$label" -format '%w' info:)
  local width=$((text_width + 2 * pad))
  [ "$width" -lt 120 ] && width=120
  "${im[@]}" -size "${width}x${height}" "xc:$bg" \
    -font "$font" -pointsize "$pointsize" -fill "$fg" -gravity center \
    -annotate +0+1 "$label" \
    +dither -colors 64 "$out/$file"
}

# icon FILE DRAW-ARGUMENTS...: a 32 x 32 icon on a transparent background,
# drawn at 128 x 128 and scaled down. GIF has no partial transparency, so
# partly covered edge pixels become opaque or transparent; the halving in the
# browser smooths them again.
icon() {
  local file=$1
  shift
  "${im[@]}" -size 128x128 xc:none "$@" -resize 32x32 \
    -channel A -threshold 40% +channel \
    +dither -colors 32 "$out/$file"
}

# Buttons of the forms.
button Logon.gif "Log on" primary
button SelAll.gif "Select all" plain
button Deletem.gif "Delete selected" danger
button ChFolder.gif "Open folder" plain
button MvFolder.gif "Move selected to folder" plain
button AddrBook.gif "Address book" plain
button Send.gif "Send message" primary
button CommResp.gif "Insert response" plain
button addaddr.gif "Add entry" primary
button repaddr.gif "Save entry" primary
button addresp.gif "Add response" primary
button represp.gif "Save response" primary
button Create.gif "Create folder" primary
button account.gif "Save settings" primary

# Command images of the read page.
button prev.gif "< Previous" plain
button next.gif "Next >" plain
button delete.gif "Delete" danger
button reply.gif "Reply" plain
button replyall.gif "Reply all" plain
button forward.gif "Forward" plain
button print.gif "Print" plain
button source.gif "Source" plain

# Icons.
icon bullet.gif -fill none -stroke "$brand" -strokewidth 18 \
  -draw "stroke-linecap round stroke-linejoin round polyline 50,30 84,64 50,98"
cp "$out/bullet.gif" "$out/Bullet.gif"
icon blank.gif
icon letter.gif -fill white -stroke "$muted" -strokewidth 9 \
  -draw "stroke-linejoin round roundrectangle 14,30 114,98 8,8" -fill none \
  -draw "stroke-linejoin round stroke-linecap round polyline 18,34 64,70 110,34"
icon lock.gif -fill none -stroke "$amber" -strokewidth 13 \
  -draw "roundrectangle 40,12 88,80 24,24" \
  -fill "$amber" -stroke none -draw "roundrectangle 24,56 104,118 10,10" \
  -fill white -draw "roundrectangle 58,74 70,100 4,4"
icon pclip.gif -fill none -stroke "$muted" -strokewidth 9 \
  -draw "stroke-linecap round translate 64,64 rotate 40 scale 1.2,1.2 path 'M 14,-24 L 14,26 A 18,18 0 0 1 -22,26 L -22,-34 A 13,13 0 0 1 4,-34 L 4,22 A 5,5 0 0 1 -6,22 L -6,-22'"

# The brand mark: a white tile with an envelope in the brand colour, drawn at
# 224 x 224 and scaled to 56 x 56.
"${im[@]}" -size 224x224 xc:none \
  -fill white -draw "roundrectangle 0,0 223,223 48,48" \
  -fill none -stroke "$brand" -strokewidth 16 \
  -draw "stroke-linejoin round roundrectangle 40,62 184,164 10,10" \
  -draw "stroke-linejoin round stroke-linecap round polyline 46,68 112,118 178,68" \
  -resize 56x56 -channel A -threshold 50% +channel +dither -colors 32 "$out/logo.gif"

echo "Images written to $out/"
