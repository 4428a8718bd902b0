#!/usr/bin/env bash
# setup's deb-src entries for the web build's source packages come from the machine's own `deb` entries, in
# both of apt's forms: one-line lists (with options and comments) and deb822 files (a disabled paragraph, a
# source-only one and setup's own file left out; an inline key kept whole).
set -euo pipefail
source "$(dirname "$0")/../../scripts/deb_src_entries.sh"
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list" <<'LIST'
# a comment
deb http://mirror.example/debian bookworm main contrib # and one after
deb-src http://only-sources.example/debian bookworm main
deb [arch=amd64 signed-by=/keys/m2.gpg] http://m2.example/debian bookworm-updates main
 deb [ trusted=yes ] file:/srv/local ./
LIST
cat >"$etc/sources.list.d/extra.list" <<'LIST'
deb http://m4.example/debian bookworm-backports main
LIST
cat >"$etc/sources.list.d/m3.sources" <<'SOURCES'
Types: deb deb-src
URIs: http://m3.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 abc
 -----END PGP PUBLIC KEY BLOCK-----

Enabled: no
Types: deb
URIs: http://disabled.example
Suites: x

Types: deb-src
URIs: http://sources-only.example
Suites: x
SOURCES
printf 'Types: deb\nURIs: http://setups-own.example\nSuites: x\n' >"$etc/sources.list.d/quillmoor-src.sources"
cp "$etc/sources.list.d/extra.list" "$etc/sources.list.d/ignored.list.disabled"

expected='Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: http://m2.example/debian
Suites: bookworm-updates
Components: main
Signed-By: /keys/m2.gpg
Architectures: amd64

Types: deb-src
URIs: file:/srv/local
Suites: ./
Trusted: yes

Types: deb-src
URIs: http://m4.example/debian
Suites: bookworm-backports
Components: main

Types: deb-src
URIs: http://m3.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 abc
 -----END PGP PUBLIC KEY BLOCK-----'
found=$(deb_src_entries "$etc/sources.list.d/quillmoor-src.sources" "$etc")
if [ "$found" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
echo "deb-src entries as expected"
