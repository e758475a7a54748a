# shellcheck shell=bash
# Apt for fetching packages of another suite or architecture without touching
# the host's apt: sources, package lists, status and cache live in a folder of
# their own (the host's apt.conf.d, e.g. a proxy, still applies). Sourced by
# the scripts that fetch packages.

# shellcheck disable=SC2034 # for the scripts that source this
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# Prints the Debian archive to fetch from, without a trailing slash:
# RELAY_DEMO_MIRROR where set, else the first in the host's one-line or deb822
# apt sources; fails when there is none.
host_debian_mirror() {
  local f mirror=${RELAY_DEMO_MIRROR:-}
  [[ -n $mirror ]] || mirror=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -r $f ]] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; break } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -r $f ]] && awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f"
    done | grep -E '/debian/?$' | head -n 1
  ) || true
  [[ -n $mirror ]] && echo "${mirror%/}"
}

# private_apt_init DIR "ARCH..." SOURCES_LINE...: a configuration in DIR for
# the given architectures (the first is the primary one) and sources.list lines.
private_apt_init() {
  local dir=$1 archs=$2 arch listed=""
  shift 2
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/parts" "$dir/preferences.d"
  : >"$dir/status"
  printf '%s\n' "$@" >"$dir/sources.list"
  for arch in $archs; do listed+="\"$arch\"; "; done
  # The download sandbox's user could not write into a private folder of root's.
  cat >"$dir/apt.conf" <<CONF
APT::Architecture "${archs%% *}";
APT::Architectures { $listed};
APT::Sandbox::User "root";
Acquire::Languages "none";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::archives "$dir/archives";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/parts";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/preferences.d";
CONF
}

# private_apt DIR COMMAND...: runs an apt command (apt-get, apt-cache) on DIR's configuration.
private_apt() {
  local dir=$1
  shift
  APT_CONFIG=$dir/apt.conf "$@"
}

# debian_archive_reachable MIRROR SUITE: whether SUITE's InRelease downloads.
debian_archive_reachable() {
  local probe status=0
  probe=$(mktemp)
  /usr/lib/apt/apt-helper download-file "$1/dists/$2/InRelease" "$probe" >/dev/null 2>&1 || status=1
  rm -f "$probe"
  return $status
}

# private_apt_update DIR: fetches DIR's package lists into DIR/update.log;
# fails when any source could not be read.
private_apt_update() {
  private_apt "$1" apt-get -q update >"$1/update.log" 2>&1 && ! grep -q '^Err' "$1/update.log"
}
