#!/bin/sh
# SPDX-License-Identifier: MIT
# The built page through the W3C's Nu HTML checker (vnu.jar, as
# package-lock.json pins it): no error and no warning, in its CSS either.
# Usage: html_check.sh PAGE
page=$1
jar=$(dirname "$0")/node_modules/vnu-jar/build/dist/vnu.jar
[ -f "$page" ] || { echo "skipped: the page $page is not built (scripts/web makes it)"; exit 77; }
[ -f "$jar" ] || { echo "skipped: the Nu checker is not installed (npm ci in tests/web)"; exit 77; }
command -v java >/dev/null 2>&1 || { echo "skipped: Java is not installed (Debian package default-jre-headless)"; exit 77; }
exec java -jar "$jar" --Werror --also-check-css --format text "$page"
