#!/bin/sh
# The udev rule and its make targets: the rule tags the vendor's hidraw nodes for the logged-in
# user; install-udev, uninstall-udev and check-udev do and say what they should, staged under a
# DESTDIR so that the machine's own udev is never touched.
set -u
src=${1:?source folder}
rule=$src/packaging/70-quvo.rules
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run_make() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s --no-print-directory -C "$src" "$@" 2>&1; }

# Every rule is a hidraw rule of the USB vendor 0x8089 that adds the uaccess tag, under a comment.
rules=0
previous=""
while IFS= read -r line; do
  case $line in
    ''|'#'*) ;;
    *)
      rules=$((rules + 1))
      case $previous in '#'*) ;; *) fail "no comment line above: $line" ;; esac
      for part in 'SUBSYSTEM=="hidraw"' 'ATTRS{idVendor}=="8089"' 'TAG+="uaccess"'; do
        case $line in *"$part"*) ;; *) fail "rule without $part: $line" ;; esac
      done ;;
  esac
  previous=$line
done < "$rule"
[ "$rules" -ge 1 ] || fail "the rule file holds no rule"

target=$tmp/etc/udev/rules.d/70-quvo.rules
out=$(run_make install-udev DESTDIR="$tmp")
[ $? -eq 0 ] || fail "install-udev failed: $out"
cmp -s "$rule" "$target" || fail "install-udev did not copy the rule to $target"
[ "$(stat -c %a "$target" 2>/dev/null)" = 644 ] || fail "the installed rule is not mode 644"
case $out in *"Installed $target"*"udev not reloaded"*) ;; *) fail "install-udev said: $out" ;; esac

out=$(run_make check-udev UDEV_RULES_DIR="$tmp/etc/udev/rules.d")
[ -z "$out" ] || fail "check-udev with the rule installed said: $out"

out=$(run_make uninstall-udev DESTDIR="$tmp")
[ $? -eq 0 ] || fail "uninstall-udev failed: $out"
[ ! -e "$target" ] || fail "uninstall-udev left $target"
case $out in *"Removed $target"*) ;; *) fail "uninstall-udev said: $out" ;; esac
out=$(run_make uninstall-udev DESTDIR="$tmp")
case $out in *"is not installed: nothing removed"*) ;; *) fail "a second uninstall-udev said: $out" ;; esac

out=$(run_make check-udev UDEV_RULES_DIR="$tmp/etc/udev/rules.d")
case $out in *"is not installed"*"sudo make install-udev"*) ;; *) fail "check-udev without the rule said: $out" ;; esac

# A user without root: the targets fail and say how to run them.
mkdir -p "$tmp/locked" && chmod 555 "$tmp/locked"
as_user=""
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  as_user="env"
fi
if [ -n "$as_user" ]; then
  out=$($as_user env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s --no-print-directory -C "$src" install-udev UDEV_RULES_DIR="$tmp/locked" 2>&1)
  [ $? -ne 0 ] || fail "install-udev into a folder this user may not write succeeded"
  case $out in *"run sudo make install-udev"*) ;; *) fail "install-udev without root said: $out" ;; esac
fi

[ "$failures" -eq 0 ] && echo "udev rule and targets: ok"
exit "$failures"
