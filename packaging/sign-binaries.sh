#!/usr/bin/env bash
# Signs Windows binaries and installers in place with Authenticode (osslsigncode): with the
# certificate and key of the PKCS#12 file TW_SIGN_PFX, whose password is TW_SIGN_PASSWORD, and a
# timestamp from the server TW_SIGN_TIMESTAMP (a URL) only when one is given. Without TW_SIGN_PFX
# it does nothing: unsigned is the default. The password reaches osslsigncode through a file only
# this user can read, never on a command line that other processes can see.
#   packaging/sign-binaries.sh FILE...
set -euo pipefail
[ -n "${TW_SIGN_PFX:-}" ] || exit 0
password=$(mktemp)
trap 'rm -f "$password"' EXIT
chmod 600 "$password"
printf '%s' "${TW_SIGN_PASSWORD:-}" >"$password"
for file in "$@"; do
    options=(sign -pkcs12 "$TW_SIGN_PFX" -readpass "$password" -h sha256 -n "Tidewright VR"
             -in "$file" -out "$file.signed")
    if [ -n "${TW_SIGN_TIMESTAMP:-}" ]; then
        options+=(-ts "$TW_SIGN_TIMESTAMP")
    fi
    osslsigncode "${options[@]}" >/dev/null
    mv "$file.signed" "$file"
done
