#!/usr/bin/env bash
# Builds QUORB_Encryptor and Tallyglass for 64-bit Windows on Debian 12 (as root) and
# leaves QUORB_Encryptor-<version>-win64-setup.exe and the portable .zip in OUTPUT_FOLDER.
#
#   packaging/windows/build.sh OUTPUT_FOLDER
#
# Steps: Debian's mingw-w64, wine and NSIS; the libraries cross-built statically from
# Debian's own sources into a prefix cached outside the clone; Qt from ../shared/windows/
# when its recorded configure flags equal qt-configure-flags.txt, else built from Debian's
# qt6-base source with those flags; the programs and their tests; the DLLs they need
# beside them, checked by reading every import table and by starting both programs in a
# clean wine prefix; the installer, the zip and SHA256SUMS for both.
#
# Environment:
#   QUORB_WINDOWS_GUI=auto|on|off  auto (default) builds the windows when a matching Qt
#                                  is at hand or was built before, and the command line
#                                  alone otherwise; on builds Qt when it must (slow); off
#                                  never touches Qt (no installer then, only the zip).
#   QUORB_WINDOWS_CACHE            the cache folder (default /var/cache/quorb-windows)
#   QUORB_WINDOWS_BUILD            the build folder (default <clone>/build-windows)
#   QUORB_WINDOWS_SKIP_APT=1       the tools are installed already
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTPUT_FOLDER" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
clone="$(cd "$here/../.." && pwd)"
mkdir -p "$1"
output="$(cd "$1" && pwd)"
gui_mode="${QUORB_WINDOWS_GUI:-auto}"
cache="${QUORB_WINDOWS_CACHE:-/var/cache/quorb-windows}"
build="${QUORB_WINDOWS_BUILD:-$clone/build-windows}"
triple=x86_64-w64-mingw32
jobs="$(nproc)"
export DEBIAN_FRONTEND=noninteractive

step() { echo "== $* ($(date -u +%H:%M:%S))"; }

# --- Tools -------------------------------------------------------------------------
if [[ "${QUORB_WINDOWS_SKIP_APT:-0}" != 1 ]]; then
    step "tools"
    # Dependencies come as Debian source packages.
    if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ &&
        ! grep -qs "^deb-src" /etc/apt/sources.list; then
        cat >/etc/apt/sources.list.d/quorb-bookworm-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends \
        mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        libz-mingw-w64-dev wine wine64 nasm nsis ninja-build cmake make pkg-config dpkg-dev \
        perl autoconf automake libtool xz-utils zip unzip icoutils librsvg2-bin ca-certificates \
        qt6-base-dev-tools qt6-translations-l10n >/dev/null
fi

# --- The dependency prefix -----------------------------------------------------------
# One prefix per combination of this script, the toolchain and the source versions:
# a change of any of them builds a new one, an unchanged machine reuses it.
source_packages=(libpng1.6 xz-utils openssl libisal libfec googletest nlohmann-json3)
source_version() {
    # The version apt-get source would fetch (the highest one in the index).
    apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
versions=""
for package in "${source_packages[@]}"; do
    versions+="$package=$(source_version "$package") "
done
versions+="mingw=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
# Only the recipe above the programs' part counts, so work on that part keeps the cache.
recipe="$(sed '/^# --- The programs/q' "$here/build.sh")"
key="$(cat <(echo "$recipe") "$here/toolchain-mingw64.cmake" <(echo "$versions") |
    sha256sum | cut -c1-16)"
prefix="$cache/deps-$key"
sources="$cache/sources-$key"
mkdir -p "$prefix" "$sources"
toolchain="$here/toolchain-mingw64.cmake"

# Each library is built once: a stamp in the prefix says it is complete.
built() { [[ -e "$prefix/.built-$1" ]]; }
mark_built() { touch "$prefix/.built-$1"; }
fetch_source() {
    # Unpacks Debian's source of $1 once and prints its folder. The newest version
    # first; the source index can name a security update whose files are not on the
    # mirror yet, so older versions are tried after it. Only when no version can be
    # fetched whole does the original tarball alone serve (a missing Debian diff).
    local package="$1" scratch="$sources/$1" version
    if [[ ! -e "$sources/.fetched-$package" ]]; then
        local versions
        versions="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -Vr)"
        for version in $versions; do
            rm -rf "$scratch" && mkdir -p "$scratch"
            if (cd "$scratch" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
                touch "$sources/.fetched-$package"
                break
            fi
        done
        if [[ ! -e "$sources/.fetched-$package" ]]; then
            for version in $versions; do
                local tarball
                tarball="$(find "$scratch" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)"
                [[ -n "$tarball" ]] && break
                (cd "$scratch" && apt-get source -qq --download-only "$package=$version" \
                    >/dev/null 2>&1) || true
            done
            tarball="$(find "$scratch" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)"
            if [[ -n "$tarball" ]]; then
                mkdir -p "$scratch/unpacked"
                tar -xf "$tarball" -C "$scratch/unpacked"
                touch "$sources/.fetched-$package"
            fi
        fi
        [[ -e "$sources/.fetched-$package" ]] || {
            echo "cannot fetch the source of $package" >&2
            exit 1
        }
    fi
    if [[ -d "$scratch/unpacked" ]]; then
        # A tarball holds its files in one folder, or (libfec's) at its top.
        local entries
        entries="$(find "$scratch/unpacked" -maxdepth 1 -mindepth 1)"
        if [[ $(wc -l <<<"$entries") -eq 1 && -d "$entries" ]]; then
            echo "$entries"
        else
            echo "$scratch/unpacked"
        fi
    else
        find "$scratch" -maxdepth 1 -mindepth 1 -type d | head -n 1
    fi
}
cmake_cross() {
    # A static cross build of a CMake project, installed into the prefix.
    local source="$1" work="$2"
    shift 2
    cmake -S "$source" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQUORB_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

if ! built zlib; then
    # zlib is Debian's own mingw package; copied so that the prefix is complete.
    mkdir -p "$prefix/lib" "$prefix/include"
    cp /usr/$triple/lib/libz.a "$prefix/lib/"
    cp /usr/$triple/include/zlib.h /usr/$triple/include/zconf.h "$prefix/include/"
    mark_built zlib
fi

if ! built libpng; then
    step "libpng"
    src="$(fetch_source libpng1.6)"
    cmake_cross "$src" "$sources/libpng-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DZLIB_INCLUDE_DIR="$prefix/include"
    cmake --build "$sources/libpng-build" -j"$jobs" --target png_static >/dev/null
    mkdir -p "$prefix/include"
    cp "$sources/libpng-build/libpng16.a" "$prefix/lib/libpng16.a"
    cp "$sources/libpng-build/libpng16.a" "$prefix/lib/libpng.a"
    cp "$src/png.h" "$src/pngconf.h" "$sources/libpng-build/pnglibconf.h" "$prefix/include/"
    mark_built libpng
fi

if ! built liblzma; then
    step "liblzma"
    src="$(fetch_source xz-utils)"
    # Only the library: the xz programs are not needed.
    cmake_cross "$src" "$sources/xz-build"
    cmake --build "$sources/xz-build" -j"$jobs" --target liblzma >/dev/null
    cp "$sources/xz-build/liblzma.a" "$prefix/lib/"
    cp -r "$src/src/liblzma/api/lzma.h" "$src/src/liblzma/api/lzma" "$prefix/include/"
    mark_built liblzma
fi

if ! built openssl; then
    step "OpenSSL"
    src="$(fetch_source openssl)"
    (cd "$src" && ./Configure mingw64 no-shared no-tests \
        --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib >/dev/null &&
        make -j"$jobs" build_libs >/dev/null && make install_dev >/dev/null)
    # ISA-L's erasure-code API and OpenSSL's curve448 field code both define a global
    # gf_mul. On Linux each sits in its own shared library; linked statically, the
    # two collide. OpenSSL's is internal (no public header names it) while ISA-L's is
    # part of its documented API, so the internal one gets another name - in every
    # object of libcrypto.a at once, so its own callers follow it.
    for symbol in $($triple-nm -g --defined-only "$prefix/lib/libcrypto.a" 2>/dev/null |
        awk '$2 == "T" && $3 ~ /^gf_/ {print $3}' | sort -u); do
        renames+=("--redefine-sym=$symbol=ossl_curve448_$symbol")
    done
    if [[ ${#renames[@]} -gt 0 ]]; then
        $triple-objcopy "${renames[@]}" "$prefix/lib/libcrypto.a"
    fi
    mark_built openssl
fi

if ! built isal; then
    step "ISA-L"
    src="$(fetch_source libisal)"
    make -C "$src" -f Makefile.unx -j"$jobs" arch=mingw AS=nasm CC=$triple-gcc \
        AR=$triple-ar lib >/dev/null
    mkdir -p "$prefix/include/isa-l" "$prefix/lib/pkgconfig"
    cp "$src"/include/*.h "$prefix/include/isa-l/"
    cp "$src/isa-l.h" "$prefix/include/" 2>/dev/null || true
    cp "$(find "$src/bin" -name '*.a' | head -n 1)" "$prefix/lib/libisal.a"
    cat >"$prefix/lib/pkgconfig/libisal.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libisal
Description: Intelligent Storage Acceleration Library (static, mingw-w64)
Version: $(source_version libisal)
Libs: -L\${libdir} -lisal
Cflags: -I\${includedir}
EOF
    mark_built isal
fi

if ! built libfec; then
    step "libfec"
    src="$(fetch_source libfec)"
    # Two tables are written at build time by generators that run here: they are built
    # with this machine's compiler (Debian's patch builds them with CC, the cross
    # compiler), and make is told to leave them as they are.
    (cd "$src" && ./configure --host=$triple CC=$triple-gcc >/dev/null &&
        make CC=gcc gen_ccsds gen_ccsds_tal >/dev/null &&
        ./gen_ccsds >ccsds_tab.c && ./gen_ccsds_tal >ccsds_tal.c &&
        rm -f gen_ccsds gen_ccsds_tal gen_ccsds.o gen_ccsds_tal.o init_rs_char_local.o &&
        make -j"$jobs" -o gen_ccsds -o gen_ccsds_tal AR=$triple-ar RANLIB=$triple-ranlib \
            libfec.a >/dev/null)
    # The Makefile archives with the build machine's ar: archive again with mingw's.
    (cd "$src" && rm -f libfec.a && $triple-ar rcs libfec.a ./*.o)
    cp "$src/libfec.a" "$prefix/lib/"
    cp "$src/fec.h" "$prefix/include/"
    mark_built libfec
fi

if ! built googletest; then
    step "googletest"
    src="$(fetch_source googletest)"
    cmake_cross "$src" "$sources/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    cmake --build "$sources/gtest-build" -j"$jobs" >/dev/null
    cmake --install "$sources/gtest-build" >/dev/null
    mark_built googletest
fi

if ! built json; then
    step "nlohmann-json"
    src="$(fetch_source nlohmann-json3)"
    cmake_cross "$src" "$sources/json-build" -DJSON_BuildTests=OFF -DJSON_Install=ON
    cmake --install "$sources/json-build" >/dev/null
    mark_built json
fi
echo "dependencies: $prefix"

# --- The programs ----------------------------------------------------------------------
[[ "${QUORB_WINDOWS_DEPS_ONLY:-0}" == 1 ]] && exit 0
# The link, strip and zip stamp this time instead of the clock's (binutils reads it for
# the PE header), so that two builds of one commit give the same bytes.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$clone" log -1 --format=%ct 2>/dev/null || echo 315532800)"
fi
export SOURCE_DATE_EPOCH
version="$(sed -n 's/^project(QUORB_Encryptor VERSION \([0-9.]*\).*/\1/p' "$clone/CMakeLists.txt")"

# --- Qt ---------------------------------------------------------------------------------
# qt-configure-flags.txt is the configure line this project builds Qt with; a prebuilt
# copy is used only when the line recorded beside it is the same, byte for byte.
qt_flags="$here/qt-configure-flags.txt"
qt_key="$(cat "$qt_flags" <(echo "$(source_version qt6-base)") | sha256sum | cut -c1-16)"
qt_prefix="$cache/qt-$qt_key"
prebuilt_folder="$clone/../shared/windows"
qt_ready() { [[ -e "$qt_prefix/.complete" ]]; }

take_prebuilt_qt() {
    local archive="$prebuilt_folder/qt-6.4.2-x86_64-w64-mingw32.tar.xz"
    [[ -f "$archive" && -f "$prebuilt_folder/configure-flags.txt" ]] || {
        echo "no prebuilt Qt in $prebuilt_folder"
        return 1
    }
    cmp -s "$qt_flags" "$prebuilt_folder/configure-flags.txt" || {
        echo "the prebuilt Qt in $prebuilt_folder was configured differently from $qt_flags"
        return 1
    }
    step "Qt: the prebuilt copy"
    rm -rf "$qt_prefix.unpack" && mkdir -p "$qt_prefix.unpack"
    tar -xJf "$archive" -C "$qt_prefix.unpack"
    rm -rf "$qt_prefix" && mv "$qt_prefix.unpack/qt-6.4.2-x86_64-w64-mingw32" "$qt_prefix"
    rm -rf "$qt_prefix.unpack"
    touch "$qt_prefix/.complete"
}

build_qt() {
    # Slow (about an hour of CPU): Debian's qt6-base source with the recorded flags.
    step "Qt: building from Debian's qt6-base source"
    local src work="$cache/qt-build-$qt_key"
    src="$(fetch_source qt6-base)"
    rm -rf "$work" && mkdir -p "$work"
    ln -s "$src" "$work/qt6-base-6.4.2+dfsg"
    (cd "$work" && eval "$(sed -e "s|<toolchain>|$toolchain|g" -e "s|<prefix>|$qt_prefix|g" "$qt_flags")" &&
        cmake --build build -j"$jobs" && cmake --install build) >"$work/log.txt" 2>&1 || {
        echo "the Qt build failed; its log: $work/log.txt" >&2
        exit 1
    }
    touch "$qt_prefix/.complete"
}

with_gui=OFF
case "$gui_mode" in
off) echo "windows left out (QUORB_WINDOWS_GUI=off): the command line alone" ;;
on) { qt_ready || take_prebuilt_qt || build_qt; } && with_gui=ON ;;
auto)
    if qt_ready || take_prebuilt_qt; then
        with_gui=ON
    else
        echo "windows left out: no matching Qt (QUORB_WINDOWS_GUI=on builds it, about an hour)"
    fi
    ;;
*)
    echo "QUORB_WINDOWS_GUI must be auto, on or off" >&2
    exit 2
    ;;
esac

# --- Both programs and their tests -------------------------------------------------------
step "programs (windows: $with_gui)"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
qt_args=()
if [[ $with_gui == ON ]]; then
    qt_args=(-DQUORB_WINDOWS_QT="$qt_prefix" -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
fi
cmake -S "$clone" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUORB_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DQUORB_GUI=$with_gui \
    "${qt_args[@]}" "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

# --- What a user gets, started in a wine that has never seen it --------------------------
step "deployment check"
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
# Wine has builtin copies of DLLs that Windows lacks: only the import tables tell.
bash "$here/import_check.sh" "$stage"
fresh_wine="$(mktemp -d /tmp/quorb-wine-check.XXXXXX)"
trap 'WINEPREFIX="$fresh_wine" wineserver -k 2>/dev/null || true; rm -rf "$fresh_wine"' EXIT
run_fresh() {
    # Only the staged folder: no WINEPATH, so every DLL must come from beside the program.
    env -u WINEPATH WINEPREFIX="$fresh_wine" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}
command_line="$stage/QUORB_Encryptor.exe"
[[ $with_gui == ON ]] && command_line="$stage/QUORB_Encryptor.com"
run_fresh wineboot -i >/dev/null 2>&1 || true
if ! run_fresh wine "$command_line" cli -h >"$build/deploy-check.txt" 2>&1; then
    cat "$build/deploy-check.txt" >&2
    echo "the deployed command line does not start in a clean wine" >&2
    exit 1
fi
if [[ $with_gui == ON ]]; then
    # A window that opened stays up until the timeout ends it (status 124); a missing
    # DLL or plugin ends the program at once with wine's or Qt's complaint.
    for program in QUORB_Encryptor.exe Tallyglass.exe; do
        status=0
        run_fresh timeout 25 xvfb-run -a wine "$stage/$program" >"$build/deploy-$program.txt" 2>&1 || status=$?
        if [[ $status -ne 124 ]] || grep -qiE "not found|could not (find|load)|no qt platform plugin" "$build/deploy-$program.txt"; then
            cat "$build/deploy-$program.txt" >&2
            echo "$program does not start from the deployed folder (status $status)" >&2
            exit 1
        fi
        echo "$program started from the deployed folder"
    done
fi

# --- The installer and the portable zip ----------------------------------------------------
step "packages"
if [[ $with_gui == ON ]]; then
    (cd "$build" && cpack -G NSIS >/dev/null && cpack -G ZIP >/dev/null)
    packages=("QUORB_Encryptor-$version-win64-setup.exe" "QUORB_Encryptor-$version-win64.zip")
else
    (cd "$build" && cpack -G ZIP >/dev/null)
    packages=("QUORB_Encryptor-$version-win64-cli.zip")
    echo "no installer without the windows; the command line alone"
fi
zip_name="${packages[-1]}"
bash "$here/reproducible_zip.sh" "$build/$zip_name" "$clone"
bash "$here/import_check.sh" "$build/$zip_name"
for package in "${packages[@]}"; do
    cp "$build/$package" "$output/"
done
(cd "$output" && sha256sum "${packages[@]}" >SHA256SUMS)
ls -l "${packages[@]/#/$output/}"
cat "$output/SHA256SUMS"
