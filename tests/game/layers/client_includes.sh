#!/bin/sh
# The game's client talks to its server through messages and the records the
# server publishes. Of the game's own folders a client file may include
# game/client, game/shared (records, messages, modes, the server's services
# and its play field's view) and game/profile (the player's records); never
# game/server, not even through game/shared, which the server includes too.
#   client_includes.sh SOURCE_DIR
root=${1:?usage: client_includes.sh SOURCE_DIR}
cd "$root" || exit 2
# The check must see the files it guards.
[ -f game/client/gameclientlocal_zarvo.cpp ] || { echo "no game/client under $root"; exit 2; }
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"game/server/' game/client game/shared)
if [ -n "$found" ]; then
    echo "game/client or game/shared includes game/server headers:"
    echo "$found"
    exit 1
fi
echo "game/client and game/shared include no game/server header"
