#!/bin/bash
# deps.sh — install whatever the build and the tests need and is missing (Debian, as root).
set -euo pipefail
packages=(cmake ninja-build git g++ g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
          binutils-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 wine64
          nlohmann-json3-dev googletest libmsgpack-cxx-dev
          # the native check build: clang with libFuzzer, ASan and UBSan, llvm-symbolizer and
          # llvm-cov, the 32-bit C and C++ libraries for -m32
          clang libclang-rt-dev llvm g++-multilib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
