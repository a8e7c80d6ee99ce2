#!/usr/bin/env bash
# Installs the model-driven PDF pipeline's default configuration into the
# pipeline's data directory (NORVANE_PIPELINE_DIR, default
# /usr/local/share/norvane/pipeline_loader). An existing configuration is left
# as the operator made it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${NORVANE_PIPELINE_DIR:-/usr/local/share/norvane/pipeline_loader}/loader_configs"
target="$dir/config.yaml"
if [ -e "$target" ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO install -D -m 644 "$root/src/community/document_loaders/pipeline_loader/loader_configs/config.yaml" "$target"
echo "pipeline-config: installed $target"
