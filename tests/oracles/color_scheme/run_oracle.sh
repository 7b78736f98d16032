#!/bin/sh
# Installs the pinned reference library into a work folder and runs the comparison.
# usage: run_oracle.sh <driver> <work folder>
set -e
here=$(dirname "$0")
work=$2
mkdir -p "$work"
cp "$here/package.json" "$here/oracle.mjs" "$work/"
if [ ! -d "$work/node_modules/@material/material-color-utilities" ]; then
  (cd "$work" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi
exec node "$work/oracle.mjs" "$1"
