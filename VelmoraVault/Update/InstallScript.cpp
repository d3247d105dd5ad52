/*
 * Supplies the bash script that swaps an unpacked release into place and starts it. The script
 * first runs itself again, detached, and the first process exits at once with 0, so its status
 * says nothing about the swap. The second one waits for the application to end, copies the new
 * folder beside the installed one, exchanges them by renaming and relaunches.
 */
#include "VelmoraVault/Update/Release.h"

namespace velmora::update {

// Arguments: the new folder, the installed folder, the unpacking folder, the
// update log and the application's pid. Everything it prints goes to the
// log, where the next launch reads whether the swap finished.
std::string installScript()
{
    // The "#!" must directly follow the opening parenthesis to be the script's first bytes. heal()
    // searches the log for " swap " and "== swapped" and takes the version from the
    // "velmora-update-" part of the source path, so those echoes must keep their wording. The
    // second mv stands in an "if", which keeps the ERR trap from ending the script before the old
    // copy is put back.
    return R"SCRIPT(#!/bin/bash
src="$1"; dst="$2"; mount="$3"; log="$4"; pid="$5"

if [ "${VELMORA_UPDATE_DAEMON:-}" != "1" ]; then
  # Leave the application's process group and terminal so the swap outlives it.
  if [ -x /usr/bin/perl ]; then
    VELMORA_UPDATE_DAEMON=1 /usr/bin/perl -e 'use POSIX qw(setsid); setsid(); exec("/bin/bash", @ARGV) or exit 127;' \
      "$0" "$@" >>"$log" 2>&1 </dev/null &
  else
    VELMORA_UPDATE_DAEMON=1 nohup /bin/bash "$0" "$@" >>"$log" 2>&1 </dev/null &
  fi
  disown 2>/dev/null || true
  exit 0
fi

set -eE
trap 'status=$?; echo "== failed at line $LINENO (exit $status)"; exit $status' ERR

echo "== $(date) swap $src -> $dst"
if [ ! -d "$src" ]; then echo "no source bundle"; exit 1; fi
case "$dst" in
  /*/Velmora) ;;
  *) echo "refused: $dst is not an app bundle path"; exit 1 ;;
esac
case "$pid" in
  ''|*[!0-9]*) echo "refused: no app pid"; exit 1 ;;
esac

# Wait up to 20 seconds for the application to end. Only a process that is
# still there after the wait is signalled: once it was seen gone, its pid may
# already belong to someone else.
gone=0
for _ in $(seq 1 40); do
  if kill -0 "$pid" 2>/dev/null; then sleep 0.5; else gone=1; break; fi
done
if [ "$gone" = 0 ]; then
  kill "$pid" 2>/dev/null || true
  sleep 1
fi

staging="$dst.new"
old="$dst.old"
rm -rf "$staging"
cp -a "$src" "$staging"
echo "== staged"

# The installed copy is moved aside, never deleted first: if the new one
# cannot be moved in, the old one goes back and the application stays.
rm -rf "$old"
mv "$dst" "$old"
if ! mv "$staging" "$dst"; then
  mv "$old" "$dst" || true
  echo "== failed at line $LINENO (exit 1)"
  exit 1
fi
rm -rf "$old" || true
rm -rf "$mount" 2>/dev/null || true
echo "== swapped; relaunching"

relaunch() {
  [ -x "$dst/bin/velmora" ] || return 1
  # The new copy starts clean: it must not take itself for a detached swap.
  env -u VELMORA_UPDATE_DAEMON setsid "$dst/bin/velmora" </dev/null >/dev/null 2>&1 &
}
relaunch || { sleep 2; relaunch; }
echo "== done $(date)"
)SCRIPT";
}

} // namespace velmora::update
