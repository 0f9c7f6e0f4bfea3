#!/bin/sh
# Renders the icons' PNG sizes from their SVG sources (Debian: librsvg2-bin).
# Run after changing an SVG; the renderings are committed beside it.
set -eu
cd "$(dirname "$0")"
for svg in *.svg; do
    for size in 48 256; do
        rsvg-convert --width "$size" --height "$size" --output "${svg%.svg}-$size.png" "$svg"
    done
done
