#!/usr/bin/env bash
# The content package as dpkg runs it: its maintainer scripts and its unit.
#   - In a root of its own (DPKG_ROOT, as dpkg's chrootless mode gives it), with the system's real
#     deb-systemd-helper: the first configuration enables the unit and makes the push secret (root's, 0600,
#     64 hex digits, a new one per installation), an upgrade keeps the secret, a removal keeps both, and the
#     purge leaves no link, no helper state and no secret behind.
#   - In a mount namespace of its own, where /run/systemd/system exists and /etc is an overlay: with
#     deb-systemd-helper, deb-systemd-invoke and systemctl stand-ins that write down their calls, each
#     script's action starts, restarts, stops and purges the unit as debhelper's snippets do, and the
#     secret is there when the unit starts.
#   - The unit's sandbox rating, offline, where systemd-analyze can rate one (at most 2.0).
# dpkg runs the scripts as root; without root the script checks are not tried.
#   content_package_test.sh CONTENT_DEB
set -euo pipefail
unit=quillmoor-content.service
secret_path=etc/quillmoor-content/push-secret
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- inside the namespace: /run is a fresh tmpfs, /etc an overlay over the real one ----
if [ "${1:-}" = --in-namespace ]; then
  control=$2
  tmp=$3
  # A kernel or container without these mounts cannot play the part: 77 tells the caller so.
  mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && mount -t tmpfs tmpfs "$tmp/overlay" &&
    mkdir "$tmp/overlay/upper" "$tmp/overlay/work" &&
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$tmp/overlay/upper,workdir=$tmp/overlay/work" /etc ||
    exit 77
  [ ! -e "/$secret_path" ] || fail "the namespace's /etc already has a push secret"
  mkdir "$tmp/bin"
  for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
    # Each call on a line; a start also notes whether the secret is there for the server to read.
    cat >"$tmp/bin/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$tmp/calls"
if [ "$tool \$1" = "deb-systemd-invoke start" ] && [ -s "/$secret_path" ]; then echo "secret ready" >>"$tmp/calls"; fi
exit 0
EOF
    chmod +x "$tmp/bin/$tool"
  done
  export PATH="$tmp/bin:$PATH" DPKG_MAINTSCRIPT_PACKAGE=quillmoor-content
  unset DPKG_ROOT
  # script and arguments | the calls it must make (;-separated) | a call it must not make
  cases=(
    "postinst configure|deb-systemd-helper enable $unit;systemctl --system daemon-reload;deb-systemd-invoke start $unit;secret ready|deb-systemd-invoke restart"
    "postinst configure 1.0|systemctl --system daemon-reload;deb-systemd-invoke restart $unit|deb-systemd-invoke start"
    "prerm upgrade 1.1||deb-systemd-invoke stop"
    "prerm remove|deb-systemd-invoke stop $unit|deb-systemd-helper purge"
    "postrm remove|systemctl --system daemon-reload|deb-systemd-helper purge"
    "postrm purge|deb-systemd-helper purge $unit|deb-systemd-invoke"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r run want refuse <<<"$c"
    read -r script args <<<"$run"
    : >"$tmp/calls"
    # shellcheck disable=SC2086 # the arguments are words
    DPKG_MAINTSCRIPT_NAME=$script sh "$control/$script" $args || fail "$run exited with $?"
    IFS=';' read -r -a wanted <<<"$want"
    for w in "${wanted[@]}"; do
      grep -qxF "$w" "$tmp/calls" || fail "$run did not call '$w'; it called: $(tr '\n' ',' <"$tmp/calls")"
    done
    if grep -qF "$refuse" "$tmp/calls"; then fail "$run called '$refuse': $(tr '\n' ',' <"$tmp/calls")"; fi
  done
  [ ! -e "/$secret_path" ] || fail "the purge left the push secret in /etc"
  exit 0
fi

deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
control=$tmp/control
dpkg-deb -e "$deb" "$control"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "the package has no executable $script"
done
root=$tmp/root
dpkg-deb -x "$deb" "$root"

if command -v systemd-analyze >/dev/null && systemd-analyze security --help 2>&1 | grep -q -- --offline; then
  rating=$(systemd-analyze security --offline=yes "$root/lib/systemd/system/$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$rating" ] || fail "systemd-analyze gave the unit no rating"
  echo "unit exposure: $rating"
  awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' || fail "the unit rates $rating, over 2.0"
else
  echo "no offline systemd-analyze: the unit's rating is not checked"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the maintainer scripts are not run"
  exit 0
fi

# ---- in DPKG_ROOT, with the real deb-systemd-helper ----
run() { # root script args...
  local r=$1 script=$2
  shift 2
  DPKG_ROOT=$r DPKG_MAINTSCRIPT_PACKAGE=quillmoor-content DPKG_MAINTSCRIPT_NAME=$script sh "$control/$script" "$@" ||
    fail "$script $* exited with $?"
}
link=$root/etc/systemd/system/multi-user.target.wants/$unit
run "$root" postinst configure
if [ ! -L "$link" ] || [ "$(readlink "$link")" != "/lib/systemd/system/$unit" ]; then
  fail "the first configuration did not enable the unit"
fi
[ "$(stat -c '%a %u %g' "$root/$secret_path")" = "600 0 0" ] ||
  fail "the push secret is $(stat -c '%a %u %g' "$root/$secret_path"), not 600 root root"
if ! grep -qxE '[0-9a-f]{64}' "$root/$secret_path" || [ "$(wc -l <"$root/$secret_path")" -ne 1 ]; then
  fail "the push secret is not one line of 64 hex digits"
fi
first=$(cat "$root/$secret_path")
run "$root" postinst configure 1.0
[ "$(cat "$root/$secret_path")" = "$first" ] || fail "an upgrade changed the push secret"
mkdir -p "$tmp/other/lib/systemd/system"
cp "$root/lib/systemd/system/$unit" "$tmp/other/lib/systemd/system/"
run "$tmp/other" postinst configure
[ "$(cat "$tmp/other/$secret_path")" != "$first" ] || fail "two installations made the same push secret"

run "$root" prerm remove
rm -rf "${root:?}/lib/systemd/system/$unit" # dpkg removes the files between prerm and postrm
run "$root" postrm remove
[ -s "$root/$secret_path" ] || fail "a removal (not a purge) took the push secret"
run "$root" postrm purge
leftover=$(find "$root/etc" "$root/var" \( -type l -o -path "*deb-systemd-helper*" -type f -o -name push-secret \) \
  -print 2>/dev/null)
[ -z "$leftover" ] || fail "the purge left: $leftover"
[ ! -e "$root/etc/quillmoor-content" ] || fail "the purge left /etc/quillmoor-content"

# ---- the start and stop, in a namespace where systemd seems to run ----
if ! unshare --mount true 2>/dev/null; then
  echo "no mount namespace here: the start and stop calls are not checked"
  exit 0
fi
mkdir "$tmp/overlay"
status=0
unshare --mount --propagation private "$0" --in-namespace "$control" "$tmp" || status=$?
if [ "$status" -eq 77 ]; then
  echo "no tmpfs or overlay mounts here: the start and stop calls are not checked"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
echo "ok: the content package's scripts and unit"
