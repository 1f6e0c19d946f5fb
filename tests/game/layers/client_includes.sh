#!/bin/sh
# The game's client talks to its server through messages and the records the
# server publishes. Of the game's own folders a client file may include
# game/client, game/shared (records, messages, modes, the server's services)
# and game/profile (the player's records); never game/server.
#
# One file still reaches into the server, and is named here until it moves
# over: the developer overlays draw the server's paths and collision bodies.
#   client_includes.sh SOURCE_DIR
root=${1:?usage: client_includes.sh SOURCE_DIR}
allowed='^game/client/gedebugvisuals\.cpp:'
cd "$root" || exit 2
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"game/server/' game/client | grep -vE "$allowed")
if [ -n "$found" ]; then
    echo "game/client includes game/server headers:"
    echo "$found"
    exit 1
fi
# The check must see the files it guards.
[ -f game/client/gameclientlocal_zarvo.cpp ] || { echo "no game/client under $root"; exit 2; }
echo "game/client includes no game/server header"
