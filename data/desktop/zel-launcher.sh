#!/bin/sh
# zel as installed: every user works in a work directory of their own, where zel keeps its
# settings (zel.ini), the city codes, the database (db/) and the temporary media. The shipped
# files stay in the installation and are linked from there; zel itself is copied, because it
# takes the folder it runs from as its work directory.
set -e
INSTALLED="$(cd "$(dirname "$(readlink -f "$0")")/../lib/telmira" && pwd -P)"
WORK="${TELMIRA_WORK_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/telmira}"
mkdir -p "$WORK"
if ! cmp -s "$INSTALLED/zel" "$WORK/zel"; then
    cp "$INSTALLED/zel" "$WORK/zel.new"
    mv -f "$WORK/zel.new" "$WORK/zel"
fi
for entry in "$INSTALLED"/* "$INSTALLED"/.[!.]*; do
    [ -e "$entry" ] || continue
    name=$(basename "$entry")
    case "$name" in
    zel) ;;
    # what the user changes is copied once and then the user's own
    zel.ini | codes.voc | Projects | db | Media | Upgrade)
        [ -e "$WORK/$name" ] || cp -R "$entry" "$WORK/$name" ;;
    *)
        [ -e "$WORK/$name" ] || [ -L "$WORK/$name" ] || ln -s "$entry" "$WORK/$name" ;;
    esac
done
exec "$WORK/zel" "$@"
