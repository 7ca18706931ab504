#!/usr/bin/env bash
# The release path of packaging/sign-binaries.sh, with a certificate made here for the test: the
# package's binaries and its installer signed, each signature verified against that certificate,
# and the signed copy left in SIGNED_DIR for the loader suite to load. The package as built, with
# no certificate given, is unsigned.
#   tests/packaging/check-signing.sh SOURCE_DIR UNPACKED_LAYER MSI SIGNED_DIR WORK_DIR
set -euo pipefail
source_dir=$1
unpacked=$2
msi=$3
signed=$4
work=$5
rm -rf "$work" "$signed"
mkdir -p "$work" "$(dirname "$signed")"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tidewright VR test signer" \
    -keyout "$work/key.pem" -out "$work/certificate.pem" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" \
    -passout pass:made-for-the-test -out "$work/signer.pfx" >/dev/null 2>&1
cp -r "$unpacked" "$signed"
cp "$msi" "$work/signed.msi"
files=("$signed/Tidewright_VR.dll" "$signed/tidewright_frame_publisher.exe"
       "$signed/tidewright_telemetry_publisher.exe" "$signed/tidewright_window_publisher.exe"
       "$work/signed.msi")
TW_SIGN_PFX="$work/signer.pfx" TW_SIGN_PASSWORD=made-for-the-test \
    "$source_dir/packaging/sign-binaries.sh" "${files[@]}"
failed=0
# Unsigned is the default: the package as built carries no signature.
if osslsigncode verify -in "$unpacked/Tidewright_VR.dll" >"$work/verify.txt" 2>&1; then
    echo "the package's DLL is signed, though no certificate was given" >&2
    failed=1
fi
for file in "${files[@]}"; do
    if osslsigncode verify -CAfile "$work/certificate.pem" -in "$file" >"$work/verify.txt" 2>&1 &&
        grep -q "Signature verification: ok" "$work/verify.txt"; then
        echo "$(basename "$file"): signed, and the signature verifies"
    else
        echo "$(basename "$file"): the signature does not verify" >&2
        cat "$work/verify.txt" >&2
        failed=1
    fi
done
exit $failed
