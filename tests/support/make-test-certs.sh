#!/usr/bin/env bash
# Makes the certificates the loopback test servers use:
#   ca.pem/ca.key            the test CA that clients are configured to trust
#   server.pem/server.key    leaf for localhost and 127.0.0.1, signed by the CA
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
    -subj "/CN=Selka Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

leaf() { # name, subjectAltName
    local name="$1" san="$2"
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=localhost" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
        -days 825 -extfile "$name.ext" 2>/dev/null
    rm -f "$name.csr" "$name.ext"
}
leaf server "DNS:localhost,IP:127.0.0.1"
