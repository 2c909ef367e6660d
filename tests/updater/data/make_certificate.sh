#!/usr/bin/env bash
# Makes the self-signed certificate and key of the update check's TLS tests: localhost and
# 127.0.0.1, valid from 2000 to 2100 (a machine with a wrong clock still accepts it). Test data
# only: the key is public and protects nothing.
set -euo pipefail
cd "$(dirname "$0")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/ca.cnf" <<'CONF'
[ca]
default_ca = test_ca
[test_ca]
database = $ENV::WORK/index.txt
new_certs_dir = $ENV::WORK
serial = $ENV::WORK/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyEncipherment, keyCertSign
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
CONF
: >"$work/index.txt"
echo 01 >"$work/serial"
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout localhost.key -out "$work/request.csr" 2>/dev/null
WORK="$work" openssl ca -batch -notext -selfsign -config "$work/ca.cnf" -keyfile localhost.key \
    -in "$work/request.csr" -extensions server -startdate 20000101000000Z \
    -enddate 21000101000000Z -out localhost.crt 2>/dev/null
chmod 644 localhost.key localhost.crt
