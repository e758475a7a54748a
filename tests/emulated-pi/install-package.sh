# shellcheck shell=sh
# install-package.sh REPO PACKAGE: apt installs PACKAGE from the offline
# repository in the folder REPO, as a user does, and reports it and the
# packages it brought as "RD install ..." lines. Run by program-guest.sh and
# service-setup.sh, in the guest and in service-test.sh's chroot.
set -eu
export DEBIAN_FRONTEND=noninteractive
dpkg-query -W -f '${Package}\n' | sort >/tmp/packages.before
echo "RD install start"
echo "deb [trusted=yes] file:$1 ./" >/etc/apt/sources.list
status=0
apt-get -q update && apt-get -q -y install "$2" || status=$?
echo "RD install status $status"
[ "$status" = 0 ] || exit 1
dpkg-query -W -f '${Package}\n' | sort | comm -13 /tmp/packages.before - | sed 's/^/RD install new /'
