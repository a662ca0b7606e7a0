#!/usr/bin/env bash
# Release signing for Corvane updates (Ed25519, through OpenSSL).
#
#   scripts/sign-update.sh keygen KEYFILE
#       makes a new publisher key pair: the private key goes to KEYFILE
#       (PEM, mode 0600, never overwritten); prints the public key in base64,
#       the value of CORVANE_UPDATE_PUBLIC_KEY / the built-in default.
#   scripts/sign-update.sh pubkey KEYFILE
#       prints the base64 public key of KEYFILE again.
#   scripts/sign-update.sh sign KEYFILE ARCHIVE
#       prints the base64 signature of ARCHIVE's bytes: the release's "sig".
#   scripts/sign-update.sh manifest KEYFILE ARCHIVE VERSION URL
#       prints the release manifest for corvane-server --update-manifest:
#       {"version": VERSION, "url": URL, "sig": <signature of ARCHIVE>}.
#
# Keep KEYFILE offline and out of every repository.
set -euo pipefail

usage() {
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

need_key() {
    [ -f "$1" ] || { echo "no key file $1" >&2; exit 1; }
}

public_key() {
    # The DER form of an Ed25519 public key ends with the 32 raw key bytes.
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
}

signature() {
    need_key "$1"
    [ -f "$2" ] || { echo "no archive $2" >&2; exit 1; }
    openssl pkeyutl -sign -rawin -inkey "$1" -in "$2" | base64 -w0
}

command=${1:-}
case "$command" in
    keygen)
        [ $# -eq 2 ] || usage
        if [ -e "$2" ]; then
            echo "$2 exists; not overwriting a key" >&2
            exit 1
        fi
        (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
        chmod 600 "$2"
        public_key "$2"
        ;;
    pubkey)
        [ $# -eq 2 ] || usage
        need_key "$2"
        public_key "$2"
        ;;
    sign)
        [ $# -eq 3 ] || usage
        signature "$2" "$3"
        echo
        ;;
    manifest)
        [ $# -eq 5 ] || usage
        case "$4" in
            *[!0-9.]* | '' | .* | *. | *..*) echo "version must be dot-separated numbers" >&2; exit 1 ;;
        esac
        case "$5" in
            *'"'* | *'\'*) echo "the URL must not hold quotes or backslashes" >&2; exit 1 ;;
        esac
        sig=$(signature "$2" "$3")
        printf '{"version": "%s", "url": "%s", "sig": "%s"}\n' "$4" "$5" "$sig"
        ;;
    *)
        usage
        ;;
esac
