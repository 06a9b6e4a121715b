#!/usr/bin/env bash
# The web page in headless Chromium (page_test.mjs): served from 127.0.0.1, driven
# with real key events and the page's buttons, screenshots kept in OUT.
# Skipped (exit 77) with a message where the page was not made, or where node,
# npm, Chromium or puppeteer-core (from npm's cache or the registry) is missing.
#
# Usage: page_test.sh WEB_DIR DEPS OUT PUPPETEER_VERSION
set -uo pipefail
if [ $# -ne 4 ]; then
  echo "usage: page_test.sh WEB_DIR DEPS OUT PUPPETEER_VERSION" >&2
  exit 2
fi
web=$1 deps=$2 out=$3 puppeteer_version=$4

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -f "$web/index.html" ] || skip "no page in $web (the build's output says why)"
command -v node >/dev/null || skip "node is not installed"
command -v npm >/dev/null || skip "npm is not installed"
chromium=$(command -v chromium || command -v chromium-browser) || skip "chromium is not installed"

package=$deps/node_modules/puppeteer-core/package.json
installed=$([ -f "$package" ] && node -p "require('$package').version" 2>/dev/null)
if [ "$installed" != "$puppeteer_version" ]; then
  mkdir -p "$deps"
  npm install --prefix "$deps" --no-audit --no-fund --save-exact --prefer-offline \
    "puppeteer-core@$puppeteer_version" >"$deps/npm-puppeteer.log" 2>&1 ||
    skip "npm could not install puppeteer-core@$puppeteer_version (see $deps/npm-puppeteer.log)"
fi

mkdir -p "$out"
exec node "$(dirname "$0")/page_test.mjs" "$web" "$deps" "$out" "$chromium"
