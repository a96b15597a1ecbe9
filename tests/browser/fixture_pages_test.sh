#!/usr/bin/env bash
# Renders the fixture report pages and checks them in headless chromium.
#   fixture_pages_test.sh FIXTURE_PROGRAM OUTPUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
out="$2"
"$here/setup.sh"
rm -rf "$out"
mkdir -p "$out"
"$program" "$out"
exec node "$here/report_page_test.mjs" --fixtures "$out"
