#!/usr/bin/env bash
# Installs the browser test's npm packages (playwright-core only; the browser
# is Debian's chromium) from the committed lock file, unless they are
# already installed from this very lock file.
set -euo pipefail
cd "$(dirname "$0")"
stamp=node_modules/.quorvel-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
