# Looking at screens the way a person would, sourced by scenarios: the
# screenshot of a display, where a colour shows on it, and which colour
# shows at a point. Needs ImageMagick (import, convert) and awk.

# screenshot DISPLAY NAMESPACE FILE: the whole screen of that display.
screenshot() {
  ip netns exec "$2" env DISPLAY="$1" import -window root "$3" 2>/dev/null
}

# colour_box FILE COLOUR [FUZZ]: prints "width height x y" of the smallest
# box around every pixel near COLOUR (within FUZZ, 12% unless given); fails
# when there is none.
colour_box() {
  local box
  box=$(convert "$1" -fuzz "${3:-12%}" -fill black +opaque "$2" -fuzz 0 -format '%@' info: 2>/dev/null) || return 1
  # "%@" is "WxH+X+Y"; an image without the colour trims to nothing.
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
  [ "$w" -gt 2 ] && [ "$h" -gt 2 ] || return 1
  echo "$w $h ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}

# colour_at FILE X Y: prints "r g b" (0..255) of the mean over a 5x5
# square around the point, so that compression noise averages out.
colour_at() {
  convert "$1" -crop "5x5+$(($2 - 2))+$(($3 - 2))" +repage -resize 1x1! \
    -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info: 2>/dev/null
}

# near "r g b" "R G B" TOLERANCE: every channel within the tolerance.
near() {
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > t) exit 1 }
  }'
}
