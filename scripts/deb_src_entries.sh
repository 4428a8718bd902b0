# Sourced by scripts/setup (and its test, tests/tools/deb_src_entries_test.sh).
# The deb-src entries matching every `deb` entry of this machine's apt configuration (the one-line lists and
# the deb822 files alike), as deb822 paragraphs: a machine with a mirror of its own fetches the sources from
# it. `$1` is the file they go to (left out of the reading), `$2` apt's folder (/etc/apt).
deb_src_entries() {
  local own=$1 etc=${2:-/etc/apt} file
  for file in "$etc/sources.list" "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$own" ] || continue
    case "$file" in
    *.sources)
      # Each paragraph whose Types name deb, with Types made deb-src; its other fields (an inline key's
      # continuation lines too) as they are.
      awk 'function flush() { if (keep && !off && body != "") printf "Types: deb-src\n%s\n", body; body = ""; keep = 0; off = 0 }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") keep = 1; next }
        tolower($1) == "enabled:" && tolower($2) == "no" { off = 1 }
        { body = body $0 "\n" }
        END { flush() }' "$file"
      ;;
    *)
      # deb [options] URI SUITE [COMPONENT...]
      awk '{ sub(/#.*/, "") } $1 == "deb" {
          i = 2; signed = ""; arch = ""; trusted = ""
          if ($2 ~ /^\[/) {
            options = ""
            for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) { i++; break } }
            gsub(/[\[\]]/, "", options)
            n = split(options, o, /[ \t]+/)
            for (j = 1; j <= n; j++) {
              split(o[j], kv, "=")
              if (kv[1] == "signed-by") signed = kv[2]; else if (kv[1] == "arch") arch = kv[2]
              else if (kv[1] == "trusted") trusted = kv[2]
            }
          }
          if (i + 1 > NF) next
          printf "Types: deb-src\nURIs: %s\nSuites: %s\n", $i, $(i + 1)
          components = ""; for (j = i + 2; j <= NF; j++) components = components (j > i + 2 ? " " : "") $j
          if (components != "") printf "Components: %s\n", components
          if (signed != "") printf "Signed-By: %s\n", signed
          if (arch != "") printf "Architectures: %s\n", arch
          if (trusted != "") printf "Trusted: %s\n", trusted
          printf "\n"
        }' "$file"
      ;;
    esac
  done
}
