# shellcheck shell=bash
# QEMU for the test scripts (sourced, not run; they source exits.sh too).

# qemu_name ARCH: QEMU's name for Debian's architecture ARCH (armhf, arm64),
# as in qemu-arm-static and qemu-system-aarch64.
qemu_name() {
  case $1 in
  armhf) echo arm ;;
  arm64) echo aarch64 ;;
  *) fail "unknown architecture $1 (armhf or arm64)" ;;
  esac
}

# enable_qemu_user ARCH: makes the kernel hand ARCH's programs (armhf,
# arm64) to qemu-user, as the roots of other architectures need: mounts
# binfmt_misc and enables the handler where that is not done yet. Needs
# root. Scripts that run side by side may all ask: the lock (on binfmt_misc's
# parent folder, which nothing mounts over) lets one of them do it, and the
# others find it done.
enable_qemu_user() {
  local binfmt=/proc/sys/fs/binfmt_misc handler
  handler=qemu-$(qemu_name "$1") || exit
  (
    flock 9
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" ||
      fail "cannot mount $binfmt"
    grep -qx enabled "$binfmt/$handler" 2>/dev/null || update-binfmts --enable "$handler" ||
      fail "cannot enable $handler in $binfmt"
  ) 9</proc/sys/fs
}
