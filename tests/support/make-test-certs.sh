#!/usr/bin/env bash
# Makes the certificates the loopback test servers use:
#   ca.pem/ca.key              the test CA that clients are configured to trust
#   server.pem/server.key      leaf for localhost and 127.0.0.1, signed by the CA
#   expired.pem/expired.key    the same names, signed by the CA, valid only in 2020
#   wronghost.pem/.key         signed by the CA, but for wrong.invalid only
#   selfsigned.pem/.key        localhost and 127.0.0.1, signed by itself
#   other-ca.pem/other-ca.key  a second CA that no client trusts
#   untrusted.pem/.key         localhost and 127.0.0.1, signed by the second CA
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

make_ca() { # name, subject
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_ca ca "Selka Test CA"
make_ca other-ca "Selka Untrusted Test CA"

extensions() { # subjectAltName
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$1"
}

leaf() { # name, subjectAltName, issuing CA
    local name="$1" san="$2" ca="${3:-ca}"
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=localhost" 2>/dev/null
    extensions "$san" > "$name.ext"
    openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -out "$name.pem" \
        -days 825 -extfile "$name.ext" 2>/dev/null
    rm -f "$name.csr" "$name.ext"
}
leaf server "DNS:localhost,IP:127.0.0.1"
leaf wronghost "DNS:wrong.invalid"
leaf untrusted "DNS:localhost,IP:127.0.0.1" other-ca

# `openssl x509 -req` cannot back-date; a throw-away `openssl ca` set-up can.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
: > "$work/index.txt"
echo 1000 > "$work/serial"
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $work/index.txt
serial = $work/serial
new_certs_dir = $work
default_md = sha256
policy = anything
copy_extensions = none
[anything]
commonName = supplied
[leaf]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
openssl req -newkey rsa:2048 -nodes -keyout expired.key -out "$work/expired.csr" -subj "/CN=localhost" 2>/dev/null
openssl ca -batch -config "$work/ca.cnf" -cert ca.pem -keyfile ca.key -in "$work/expired.csr" \
    -out expired.pem -startdate 20200101000000Z -enddate 20201231000000Z -extensions leaf -notext 2>/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 825 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
