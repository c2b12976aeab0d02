#!/usr/bin/env bash
# Builds a demo installation from the built deliverables and runs the launcher on it.
set -euo pipefail
BUILD="${1:?build folder}"
echo "demo: not assembled yet"
