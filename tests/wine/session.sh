#!/bin/bash
# One Wine session for a test run: a private X server, a throw-away Wine prefix and a persistent
# wineserver, so that Wine's start-up is paid once per run instead of once per test.
#   session.sh start DIR        starts the session, its state in DIR
#   session.sh run DIR CMD...   runs CMD inside it
#   session.sh stop DIR         ends it
set -u
command=$1 dir=$(realpath -m "$2")
shift 2

use_session() {
  export WINEPREFIX=$dir/prefix WINEARCH=win32 WINEDEBUG=-all
  # No installer for the .NET and HTML add-ons pops up in a new prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ -r $dir/display ]]; then export DISPLAY=":$(head -n1 "$dir/display")"; fi
}

stop() {
  use_session
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null; fi
  if [[ -r $dir/xvfb.pid ]]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
    rm -f "$dir/xvfb.pid"
  fi
  rm -f "$dir/display"
}

case $command in
  start)
    mkdir -p "$dir"
    stop  # what a run that was killed may have left behind
    # Xvfb picks a free display number and tells it on fd 3. Nothing that stays running may keep
    # the caller's output open, or CTest waits for it.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" </dev/null \
      >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
      [[ -s $dir/display ]] && break
      sleep 0.1
    done
    if [[ ! -s $dir/display ]]; then
      echo "Xvfb did not start:" >&2
      cat "$dir/xvfb.log" >&2
      stop
      exit 1
    fi
    use_session
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || { stop; exit 1; }
    # Makes the prefix the first time, and starts Wine's own services either way.
    if ! wineboot -i </dev/null >"$dir/wineboot.log" 2>&1; then
      echo "wineboot failed:" >&2
      cat "$dir/wineboot.log" >&2
      stop
      exit 1
    fi
    echo "Wine session on display $DISPLAY, prefix $WINEPREFIX"
    ;;
  run)
    use_session
    exec "$@"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: session.sh start|run|stop DIR [CMD...]" >&2
    exit 2
    ;;
esac
