#!/usr/bin/env bash
# fetch-debian-source.sh <package>[=<version>] <dest>
#
# Unpacks the Debian source package <package> (Debian's patches applied) so that its top folder
# is <dest>, for dependencies that Debian ships only as shared libraries or only for Linux
# (static, 32-bit and Windows builds compile them from these sources). Without a version, the
# version of the machine's Debian release is taken.
#
# - Cached: when <dest> holds a finished fetch the script returns at once, without network.
# - The package lists and downloads live in <dest>/../.apt, shared by every package fetched into
#   the same parent folder; a deb-src list is made there from the machine's own Debian entries.
#   The machine's apt set-up (its lists, cache, sources and locks) is never written.
# - Concurrent calls with the same parent folder wait for each other.
# - Needs dpkg-dev (dpkg-source unpacks) and access to the machine's Debian mirror.
# Prints the unpacked version on success; on failure prints apt's output and exits non-zero.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <package>[=<version>] <dest>" >&2; exit 2; }
package=$1
mkdir -p "$(dirname "$2")"
dest=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
state=$(dirname "$dest")/.apt
stamp=$dest/.debian-source

if [ -f "$stamp" ]; then cat "$stamp"; exit 0; fi

mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d"
exec 9>"$state/lock"
flock 9
if [ -f "$stamp" ]; then cat "$stamp"; exit 0; fi

# deb-src entries for the machine's own Debian release, taken from its deb entries (one-line
# and deb822 forms), so that a mirror set up on the machine is used as it is.
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
{
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v c="$codename" '
      $1 == "deb" { i = 2
                    if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }   # skip [options]
                    if ($(i+1) ~ "^" c) { $1 = ""; sub(/^ /, ""); print "deb-src " $0 } }'
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      function flush(  nu, ns, us, ss, i, j, opt) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          nu = split(uris, us, " "); ns = split(suites, ss, " ")
          opt = signedby ~ /^\// ? "[signed-by=" signedby "] " : ""
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
            if (ss[j] ~ "^" c) print "deb-src " opt us[i] " " ss[j] " " comps
        }
        types = uris = suites = comps = signedby = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
      key == "types:" { types = $0 } key == "uris:" { uris = $0 } key == "suites:" { suites = $0 }
      key == "components:" { comps = $0 } key == "signed-by:" { signedby = $0 }
      key == "enabled:" { enabled = $0 }
      END { flush() }' "$f"
  done
} >"$state/sources.list.new"
if [ ! -s "$state/sources.list.new" ]; then
  echo "$0: the machine's apt sources list no Debian '$codename' entry to derive a deb-src list from" >&2
  exit 1
fi
mv "$state/sources.list.new" "$state/sources.list"

apt_opts=(
  -o Dir::Etc::SourceList="$state/sources.list"
  -o Dir::Etc::SourceParts="$state/sources.list.d"
  -o Dir::State::Lists="$state/lists"
  -o Dir::Cache="$state/cache"
)
# As root apt would hand downloads to its own user, who cannot write into a build folder.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

log=$state/fetch.log
update() { apt-get "${apt_opts[@]}" -qq update >>"$log" 2>&1; }
work=$(mktemp -d "$state/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$log"
fetch() { (cd "$work" && apt-get "${apt_opts[@]}" -qq source "$package") >>"$log" 2>&1; }
# Lists fetched earlier may name a version the mirror no longer holds: refresh and retry once.
if ! ls "$state/lists/"*Sources* >/dev/null 2>&1; then update || { cat "$log" >&2; exit 1; }; fi
if ! fetch; then
  rm -rf "${work:?}"/*
  { update && fetch; } || { cat "$log" >&2; exit 1; }
fi

tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(printf '%s\n' "$tree" | wc -l)" -eq 1 ] && [ -n "$tree" ] ||
  { echo "$0: apt-get source $package unpacked no single folder" >&2; cat "$log" >&2; exit 1; }
version=$(sed -n 's/^Version: //p' "$work"/*.dsc | head -n 1)
rm -rf "$dest"
mv "$tree" "$dest"
echo "$package $version" >"$stamp"
cat "$stamp"
